// Certificates made at test time: a CA and leaf certificates it signs, with
// chosen names and validity, written as PEM files into a folder.
#pragma once

#include <string>
#include <vector>

namespace kvtest {

struct CertFiles {
    std::string cert;  // PEM certificate
    std::string key;   // PEM private key
};

struct LeafOptions {
    std::string name;                  // file stem inside the folder
    std::string commonName;
    std::vector<std::string> dnsNames; // subjectAltName DNS entries
    std::vector<std::string> ipNames;  // subjectAltName IP entries ("127.0.0.1", "::1")
    long notBeforeSec = -3600;         // relative to now
    long notAfterSec = 86400;          // relative to now
    bool selfSigned = false;           // signed by its own key instead of the CA
};

// A test CA under dir ("ca.pem", "ca.key"); Issue writes "<name>.pem" and
// "<name>.key" signed by it. Throws std::runtime_error on failure.
// The SHA-256 of a PEM certificate file as "AA:BB:..." (what a pin holds);
// empty when the file holds no certificate.
std::string CertificateSha256(const std::string& pemPath);

class TestCa {
public:
    explicit TestCa(const std::string& dir, const std::string& commonName = "Koravel Test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& CaCertPath() const { return caCert_; }
    CertFiles Issue(const LeafOptions& leaf) const;

private:
    std::string dir_;
    std::string caCert_;
    void* caKey_ = nullptr;   // EVP_PKEY*
    void* caX509_ = nullptr;  // X509*
};

}  // namespace kvtest
