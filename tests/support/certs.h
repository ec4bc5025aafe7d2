#pragma once
// Certificates made at test time with the openssl command: a private CA, a good leaf for
// 127.0.0.1 and localhost, one for another name, an expired one and a self-signed one.
#include <string>

namespace testsupport {

struct Certs {
  std::string dir;
  std::string ca;                       // the CA's certificate (trust this)
  std::string goodCert, goodKey;        // 127.0.0.1 and localhost, signed by the CA
  std::string otherCert, otherKey;      // other.example only, signed by the CA
  std::string expiredCert, expiredKey;  // 127.0.0.1, signed by the CA, expired in 2020
  std::string selfCert, selfKey;        // 127.0.0.1, self-signed
};

// Made once per test program, in a directory removed at exit.
const Certs& certs();

}  // namespace testsupport
