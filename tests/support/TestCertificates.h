#pragma once
#include <QString>
#include <QTemporaryDir>

// Server certificates for 127.0.0.1 and localhost: the good one, and three that a
// client trusting the test authority must refuse.
enum class TTestCertificate {
    Good,       // signed by the test authority
    SelfSigned, // signed by itself
    WrongHost,  // signed by the test authority for another host name only
    Expired,    // signed by the test authority, no longer valid
};

// A throw-away certificate authority and the server certificates above, made with the
// openssl command in a temporary folder. Point SSL_CERT_FILE at CaFile() to make
// clients trust the authority.
class TestCertificates {
public:
    // Generates once; false (see Error) when openssl fails.
    bool Generate();
    QString CaFile() const { return Path("ca.pem"); }
    QString CertificateFile(TTestCertificate kind = TTestCertificate::Good) const { return Path(Name(kind) + ".pem"); }
    QString KeyFile(TTestCertificate kind = TTestCertificate::Good) const { return Path(Name(kind) + ".key"); }
    const QString& Error() const { return error; }

    // One set per test process: generating takes a moment.
    static TestCertificates& Shared();

private:
    QString Path(const QString& name) const { return dir.path() + "/" + name; }
    static QString Name(TTestCertificate kind);
    bool Run(const QStringList& arguments);
    // A certificate of the kind signed by the test authority, with these extensions.
    bool Sign(TTestCertificate kind, const QByteArray& extensions, const QString& days);

    QTemporaryDir dir;
    bool generated = false;
    QString error;
};
