#include "item_editor_view.h"
