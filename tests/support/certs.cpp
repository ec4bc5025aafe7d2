/*
 * Drives the openssl command to make a small set of certificates in a temporary directory and to
 * read a certificate's SHA-256. The first call of certs() does the work and later calls return the
 * same paths. The CA has to come first, since the signed leaves need its certificate and key. A
 * step that fails throws with its command line.
 */
#include "support/certs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/tempdir.h"

namespace testsupport {

namespace {

void sh(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

}  // namespace

const Certs& certs() {
  // Declared before c, so it outlives it at exit. If a step throws, c stays uninitialised and the
  // next call tries again in the same directory.
  static TempDir tmp;
  static Certs c = [] {
    Certs c;
    c.dir = tmp.path();
    std::string d = c.dir;
    c.ca = d + "/ca.pem";
    sh("cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj /CN=TestCA");
    auto leaf = [&](const std::string& name, const std::string& san, const std::string& extra) {
      // x509 -req does not copy extensions from the request by default, so the names go in through
      // this file.
      writeFile(d + "/" + name + ".ext", "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n");
      sh("cd " + d + " && openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
         ".csr -subj /CN=" + name);
      sh("cd " + d + " && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " +
         name + ".pem -extfile " + name + ".ext " + extra);
    };
    leaf("good", "IP:127.0.0.1,DNS:localhost", "-days 30");
    leaf("other", "DNS:other.example", "-days 30");
    // An expired certificate needs a start date in the past: the ca command can give one.
    writeFile(d + "/ca.cnf",
              "[ca]\ndefault_ca=t\n[t]\ndatabase=" + d + "/index.txt\nnew_certs_dir=" + d +
                  "\nserial=" + d + "/serial\ndefault_md=sha256\npolicy=p\ncopy_extensions=copy\n"
                  "[p]\ncommonName=supplied\n");
    // openssl ca wants its database and serial file to exist beforehand.
    writeFile(d + "/index.txt", "");
    writeFile(d + "/serial", "1000\n");
    sh("cd " + d + " && openssl req -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj /CN=expired"
       " -addext subjectAltName=IP:127.0.0.1");
    // Valid for January 2020 only; copy_extensions in ca.cnf carries the address over from the
    // request.
    sh("cd " + d + " && openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem"
       " -startdate 20200101000000Z -enddate 20200201000000Z");
    sh("cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30"
       " -subj /CN=self -addext subjectAltName=IP:127.0.0.1");
    c.goodCert = d + "/good.pem";
    c.goodKey = d + "/good.key";
    c.otherCert = d + "/other.pem";
    c.otherKey = d + "/other.key";
    c.expiredCert = d + "/expired.pem";
    c.expiredKey = d + "/expired.key";
    c.selfCert = d + "/self.pem";
    c.selfKey = d + "/self.key";
    return c;
  }();
  return c;
}

}  // namespace testsupport

namespace testsupport {

std::string fingerprint(const std::string& pem) {
  std::string cmd = "openssl x509 -noout -fingerprint -sha256 -in " + pem;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("failed: " + cmd);
  std::string line;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) line += buf;
  pclose(p);
  // "sha256 Fingerprint=AB:CD:…"
  std::string out;
  // Drops the colons and lowers the case: AB:CD becomes abcd.
  for (char c : line.substr(line.find('=') + 1))
    if (std::isxdigit(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // SHA-256 has 32 bytes, so 64 digits. When openssl fails and prints nothing, out is empty and
  // this throws.
  if (out.size() != 64) throw std::runtime_error("no fingerprint from: " + cmd);
  return out;
}

}  // namespace testsupport
