// Forwarding header: the text helpers now live in the text layer.
#pragma once

#include "text/text.h"
