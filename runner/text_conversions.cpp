// Text and buffer conversions.
#include "runner/text_conversions.h"
