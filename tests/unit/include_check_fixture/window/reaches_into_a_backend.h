// A core header that reaches into a backend: the include check must refuse it.
#pragma once
#include <string>

#include "platform/posix/files.h"
