// The test programs' one Qt application object.
#include "tests/threads/qt_test_app.h"
