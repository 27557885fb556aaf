/* A program that imports zlib's DLL, which no Windows has: the import check
   must refuse it. */
#include <zlib.h>

int main(void) { return zlibVersion()[0] == '\0'; }
