// Forwarding header: UTF-8 now lives in the text layer.
#pragma once

#include "text/utf8.h"
