#include <cstdio>

#include "tarvex.h"

int main(int argc, char** argv) {
    char banner[256];
    Tvx_getBanner(banner, sizeof banner);
    std::fputs(banner, stdout);
    return 0;
}
