// Locale, Qt's German texts and the program icon of a desktop program.
#include "configui/framework/DesktopProgram.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>

#include <clocale>
#include <cstdio>

namespace kavrin::configui {

DesktopProgram::DesktopProgram(QApplication& application)
{
    std::setlocale(LC_CTYPE, "C");
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    translated_ = qtTexts_.load(QStringLiteral("qtbase_de"), folder) && QCoreApplication::installTranslator(&qtTexts_);
    if (!translated_)
        std::fprintf(stderr, "%s: Qt's German texts (qtbase_de.qm) are not in %s; Qt's own texts stay English\n",
                     qPrintable(QCoreApplication::applicationName()), qPrintable(folder));
    application.setWindowIcon(ProgramIcon());
}

DesktopProgram::~DesktopProgram()
{
    if (translated_)
        QCoreApplication::removeTranslator(&qtTexts_);
}

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/kavrin/kavrin.svg")); }

} // namespace kavrin::configui
