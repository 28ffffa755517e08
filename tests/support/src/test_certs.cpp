#include "kvtest/test_certs.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace kvtest {

namespace {

EVP_PKEY* CertNewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("TestCa: key generation failed");
    return key;
}

void CertAddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("TestCa: bad extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

void CertWrite(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("TestCa: cannot write " + path);
    bool ok = cert ? PEM_write_X509(f, cert) == 1
                   : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    if (!ok) throw std::runtime_error("TestCa: PEM write failed for " + path);
}

X509* CertMake(EVP_PKEY* key, const std::string& cn, long notBefore, long notAfter, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    if (!cn.empty())
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Koravel Tests"),
                               -1, -1, 0);
    return cert;
}

}  // namespace

std::string CertificateSha256(const std::string& pemPath) {
    FILE* f = std::fopen(pemPath.c_str(), "r");
    X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    if (!cert) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    X509_digest(cert, EVP_sha256(), md, &size);
    X509_free(cert);
    std::string hex;
    char buf[4];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof(buf), "%02X:", md[i]);
        hex += buf;
    }
    if (!hex.empty()) hex.pop_back();
    return hex;
}

TestCa::TestCa(const std::string& dir, const std::string& commonName) : dir_(dir) {
    EVP_PKEY* key = CertNewKey();
    X509* ca = CertMake(key, commonName, -86400, 10 * 86400, 1);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    CertAddExt(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    CertAddExt(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    CertAddExt(ca, ca, NID_subject_key_identifier, "hash");
    X509_sign(ca, key, EVP_sha256());
    caCert_ = dir + "/ca.pem";
    CertWrite(caCert_, ca, nullptr);
    CertWrite(dir + "/ca.key", nullptr, key);
    caKey_ = key;
    caX509_ = ca;
}

TestCa::~TestCa() {
    X509_free(static_cast<X509*>(caX509_));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(caKey_));
}

CertFiles TestCa::Issue(const LeafOptions& leaf) const {
    static long serial = 100;
    EVP_PKEY* key = CertNewKey();
    X509* cert = CertMake(key, leaf.commonName, leaf.notBeforeSec, leaf.notAfterSec, ++serial);
    X509* issuer = leaf.selfSigned ? cert : static_cast<X509*>(caX509_);
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    std::string san;
    for (auto& d : leaf.dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (auto& ip : leaf.ipNames) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!san.empty()) CertAddExt(cert, issuer, NID_subject_alt_name, san);
    CertAddExt(cert, issuer, NID_basic_constraints, "CA:FALSE");
    CertAddExt(cert, issuer, NID_ext_key_usage, "serverAuth");
    X509_sign(cert, leaf.selfSigned ? key : static_cast<EVP_PKEY*>(caKey_), EVP_sha256());
    CertFiles files{dir_ + "/" + leaf.name + ".pem", dir_ + "/" + leaf.name + ".key"};
    CertWrite(files.cert, cert, nullptr);
    CertWrite(files.key, nullptr, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return files;
}

}  // namespace kvtest
