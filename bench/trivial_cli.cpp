// The reference for the start-up benchmark: same libraries as the program, almost no work.
#include "common/numbers.h"

#include <cstdio>

int main() {
    std::printf("%s\n", tarvelo::format_general(0.00072, 12).c_str());
    return 0;
}
