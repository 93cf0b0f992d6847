// sign-road-bundle BUNDLE: signs an Orvek.app with the self-update road's
// test key, the one the road's test build of the program trusts, so that a
// road outside C++ can make that build an update of its own (the manifest
// and signature files as the updater's tests write them).
#include <cstdio>
#include <exception>

#include "updater_test_support.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: sign-road-bundle BUNDLE\n", stderr);
    return 2;
  }
  try {
    const updater_test::TestSigner signer(101);
    if (signer.public_hex() != CORVANE_ROAD_SIGNING_KEY) {
      std::fputs("sign-road-bundle: the test key is not the one the road's build trusts\n", stderr);
      return 1;
    }
    updater_test::sign_bundle(argv[1], signer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sign-road-bundle: %s\n", e.what());
    return 1;
  }
  return 0;
}
