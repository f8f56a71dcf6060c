/*
 * Builds a throw-away certificate authority and server certificates by running the openssl command
 * in the object's temporary folder. Generate makes the authority first (ca.pem, ca.key). Sign then
 * makes a key and a request for each kind and has the authority sign it with an extension file,
 * and the self-signed certificate is made directly. The chain stops at the first failing step,
 * with that step's text kept in error. Success is remembered so later calls return at once, while
 * a failed run is tried again on the next call; Shared hands out one function-local instance per
 * process.
 */
#include "tests/support/TestCertificates.h"

#include <QFile>
#include <QProcess>

bool TestCertificates::Run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.start("openssl", arguments);
    // Waits at most 30 seconds; a timeout, a crash or a nonzero exit all count as failure, and
    // openssl's standard error goes into the message.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        error = "openssl " + arguments.join(' ') + ": " + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    return true;
}

namespace {
const QStringList EcKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
const QByteArray ServerUse = "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
const QByteArray LocalNames = "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
}

QString TestCertificates::Name(TTestCertificate kind)
{
    switch (kind) {
    case TTestCertificate::Good:
        return "server";
    case TTestCertificate::SelfSigned:
        return "self-signed";
    case TTestCertificate::WrongHost:
        return "wrong-host";
    case TTestCertificate::Expired:
        return "expired";
    }
    // Reached only for a value outside the four enumerators, and falls back to the good
    // certificate's name.
    return "server";
}

bool TestCertificates::Sign(TTestCertificate kind, const QByteArray& extensions, const QString& days)
{
    const QString name = Name(kind);
    QFile file(Path(name + ".ext"));
    // ServerUse is appended to every kind's extensions, so each signed certificate is a non-CA
    // server certificate whatever names it carries.
    if (!file.open(QIODevice::WriteOnly) || file.write(extensions + ServerUse) < 0) {
        error = "cannot write " + file.fileName();
        return false;
    }
    file.close();
    return Run(QStringList{"req"} + EcKey
               + QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=localhost"})
        && Run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", name + ".pem", "-days", days, "-extfile", name + ".ext"});
}

bool TestCertificates::Generate()
{
    if (generated)
        return true;
    if (!dir.isValid()) {
        error = "no temporary folder";
        return false;
    }
    const QString selfSigned = Name(TTestCertificate::SelfSigned);
    // This step must come first: each Sign call signs with ca.pem and ca.key, which only this
    // command writes.
    generated = Run(QStringList{"req", "-x509"} + EcKey
                    + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Corvane Test CA",
                                  "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                  "keyUsage=critical,keyCertSign,cRLSign"})
        && Sign(TTestCertificate::Good, LocalNames, "2")
        && Sign(TTestCertificate::WrongHost, "subjectAltName=DNS:other.example\n", "2")
        // Valid until the day before it was made.
        && Sign(TTestCertificate::Expired, LocalNames, "-1")
        && Run(QStringList{"req", "-x509"} + EcKey
               + QStringList{"-keyout", selfSigned + ".key", "-out", selfSigned + ".pem", "-days", "2", "-subj",
                             "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    return generated;
}

TestCertificates& TestCertificates::Shared()
{
    static TestCertificates certificates;
    return certificates;
}
