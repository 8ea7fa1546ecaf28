// Forwarding header: the table of temporaries now lives in the platform layer.
#pragma once

#include "platform/temp_files.h"
