// Locale, Qt's German texts and the program icon of a desktop program.
#include "configui/framework/DesktopProgram.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>

#include <clocale>
#include <cstdio>

namespace kavrin::configui {

// Construction applies the program-wide settings and destruction takes back only the translator;
// the locale and the window icon stay as set. m_translated links the two ends: it is true only
// when the texts were loaded and the translator was installed.
DesktopProgram::DesktopProgram(QApplication& application)
{
    std::setlocale(LC_CTYPE, "C");
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The && stops at a failed load, so an empty translator is never installed.
    m_translated = m_qtTexts.load(QStringLiteral("qtbase_de"), folder) && QCoreApplication::installTranslator(&m_qtTexts);
    if (!m_translated)
        std::fprintf(stderr, "%s: Qt's German texts (qtbase_de.qm) are not in %s; Qt's own texts stay English\n",
                     qPrintable(QCoreApplication::applicationName()), qPrintable(folder));
    application.setWindowIcon(ProgramIcon());
}

DesktopProgram::~DesktopProgram()
{
    if (m_translated)
        QCoreApplication::removeTranslator(&m_qtTexts);
}

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/kavrin/kavrin.svg")); }

} // namespace kavrin::configui
