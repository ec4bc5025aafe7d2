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

// The SHA-256 of a PEM certificate's DER as a sysop gets it, from the openssl command the README
// gives, in the 64 lower-case hex digits that config.json keeps.
std::string fingerprint(const std::string& pem);

}  // namespace testsupport
