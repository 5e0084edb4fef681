#include "allocation_chart.h"
