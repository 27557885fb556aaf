// Makes the Wine prefix trust a test certificate authority, as a machine
// trusts the authority of a release's server: adds the DER file to the
// current user's "Root" store.
//   trust_ca.exe Z:\path\ca.der
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
#include <wincrypt.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: trust_ca.exe ca.der\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  static BYTE der[65536];
  const size_t n = fread(der, 1, sizeof der, f);
  fclose(f);
  if (!CertAddEncodedCertificateToSystemStoreW(L"Root", der, (DWORD)n)) {
    fprintf(stderr, "CertAddEncodedCertificateToSystemStoreW failed: %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  return 0;
}
