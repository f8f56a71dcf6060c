/*
 * Starts the pyftpdlib script under python3 on a free loopback port, with a command line built
 * from Options. Files written into its served folder are what it serves.
 */
#include "tests/support/FtpFixture.h"

#include "tests/support/TempHome.h"

#include <QDir>
#include <QFileInfo>

bool FtpFixture::Start()
{
    m_port = FreeLoopbackPort();
    // Fails at once when no free port was found or the served folder cannot be created.
    if (m_port == 0 || !QDir().mkpath(Root()))
        return false;
    QStringList arguments{CORVANE_SOURCE_DIR "/tests/support/FtpFixture.py", "--port", QString::number(m_port),
                          "--root", Root(), "--address", m_options.address};
    for (const QString& user : m_options.users)
        arguments << "--user" << user;
    if (m_options.anonymous)
        arguments << "--anonymous";
    if (m_options.bytesPerSecond > 0)
        arguments << "--rate" << QString::number(m_options.bytesPerSecond);
    if (!m_options.masquerade.isEmpty())
        arguments << "--masquerade" << m_options.masquerade;
    // Success needs both: the process must start, and its port must accept connections on the
    // configured address within 15 s.
    return m_process.Start("/usr/bin/python3", arguments, m_folder.path() + "/ftp.log") &&
           m_process.WaitForPort(m_port, 15000, QHostAddress(m_options.address));
}

QString FtpFixture::AddFile(const QString& name, const QByteArray& content)
{
    const QString path = Root() + "/" + name;
    // Creates any subfolders the name contains, so "a/b.txt" makes root/a first.
    QDir().mkpath(QFileInfo(path).path());
    WriteWholeFile(path, content);
    return path;
}
