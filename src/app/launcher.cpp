#include <cstdio>

int main() {
    std::fputs("Fehler: noch nicht gebaut.\n", stderr);
    return 1;
}
