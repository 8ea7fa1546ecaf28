// Forwarding header: code pages and text-file decoding now live in the text layer.
#pragma once

#include "text/code_page.h"
#include "text/text_file.h"
