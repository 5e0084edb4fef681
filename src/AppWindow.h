#pragma once

#include "Carvalis_V4.h"

#include <QDialog>

class AppWindow : public QDialog {
    Q_OBJECT
public:
    explicit AppWindow(const carvalis::ScaleRatios &ratios, QWidget *parent = nullptr);
    ~AppWindow() override;

    Application *ui;
};
