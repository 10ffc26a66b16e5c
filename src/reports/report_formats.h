#pragma once

// The table formats live with the other German number texts.
#include "common/german_numbers.h"
