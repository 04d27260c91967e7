// The audit's readers: the listening-program table of `ss` and the private-key test.
#include <gtest/gtest.h>

#include <cstdint>

#include "audit/audit.hpp"

namespace {

std::string base64(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(abc[(bits >> count) & 63]);
        }
    }
    if (count) out.push_back(abc[(bits << (6 - count)) & 63]);
    while (out.size() % 4) out.push_back('=');
    return out;
}

// An OpenSSH private-key file whose body starts with the magic and the given cipher name.
std::string openssh(const std::string& cipher, size_t keep = std::string::npos) {
    std::string body("openssh-key-v1\0", 15);
    std::uint32_t n = cipher.size();
    for (int shift : {24, 16, 8, 0}) body.push_back(static_cast<char>((n >> shift) & 0xff));
    body += cipher;
    body += std::string("\0\0\0\4none\0\0\0\0\0\0\0\1", 16);
    auto encoded = base64(body.substr(0, keep));
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (size_t i = 0; i < encoded.size(); i += 70) text += encoded.substr(i, 70) + "\r\n";
    return text + "-----END OPENSSH PRIVATE KEY-----\n";
}

}  // namespace

TEST(Listening, ReadsAddressPortAndProgramOfEveryOutsideListener) {
    auto got = audit::listening(
        "LISTEN 0 128 0.0.0.0:22 0.0.0.0:* users:((\"sshd\",pid=1,fd=3))\n"
        "LISTEN 0 128 [::]:22 [::]:* users:((\"sshd\",pid=1,fd=4))\n"
        "LISTEN 0 511 *:8080 *:*\n"
        "LISTEN 0 4096 [::]:443 [::]:* users:((\"nginx\",pid=9,fd=6),(\"nginx\",pid=10,fd=6))\n"
        "LISTEN 0 4096 127.0.0.53%lo:53 0.0.0.0:* users:((\"resolved\",pid=2,fd=1))\n"
        "LISTEN 0 5 [::1]:631 [::]:*\n"
        "LISTEN 0 5 127.0.0.1:631 0.0.0.0:*\n"
        "LISTEN 0 5 LocalHost:7000 0.0.0.0:*\n"
        "LISTEN 0 5 [fe80::1%eth0]:9000 [::]:*\n"
        "LISTEN 0 5 0.0.0.0:99999 0.0.0.0:*\n"
        "LISTEN 0 5 0.0.0.0:+70 0.0.0.0:*\n"
        "LISTEN 0 5 nocolon 0.0.0.0:*\n"
        "Cannot open netlink socket: Permission denied\n");
    struct Want {
        int port;
        std::string addr, program;
    } want[] = {{22, "0.0.0.0", "sshd"}, {70, "0.0.0.0", ""}, {443, "::", "nginx"}, {8080, "0.0.0.0", ""},
                {9000, "fe80::1", ""}};
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].port, want[i].port);
        EXPECT_EQ(got[i].addr, want[i].addr) << got[i].port;
        EXPECT_EQ(got[i].program, want[i].program) << got[i].port;
    }
}

TEST(Listening, LoopbackOnlyMeansNothingIsOpen) {
    EXPECT_TRUE(audit::listening("LISTEN 0 5 127.0.0.1:22 0.0.0.0:*\nLISTEN 0 5 [::1]:22 [::]:*\n").empty());
    EXPECT_TRUE(audit::listening("").empty());
}

TEST(HasPassphrase, TellsKeysWithAndWithoutOne) {
    using audit::KeyLock;
    struct Case {
        const char* name;
        std::string text;
        KeyLock want;
    } cases[] = {
        {"openssh without a cipher", openssh("none"), KeyLock::unprotected},
        {"openssh with a cipher", openssh("aes256-ctr"), KeyLock::protected_key},
        {"openssh cut inside the magic", openssh("none", 10), KeyLock::not_a_key},
        {"openssh cut inside the cipher name", openssh("aes256-ctr", 22), KeyLock::not_a_key},
        {"openssh armour around garbage", "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n",
         KeyLock::not_a_key},
        {"pem rsa", "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n", KeyLock::unprotected},
        {"pem with an encryption header",
         "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nMIIE\n-----END RSA PRIVATE KEY-----\n",
         KeyLock::protected_key},
        {"pkcs8 encrypted", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n-----END ENCRYPTED PRIVATE KEY-----\n",
         KeyLock::protected_key},
        {"public key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI me@host\n", KeyLock::not_a_key},
        {"config", "Host *\n  IdentityFile ~/.ssh/id_ed25519\n", KeyLock::not_a_key},
    };
    for (auto& c : cases) EXPECT_EQ(audit::has_passphrase(c.text), c.want) << c.name;
}
