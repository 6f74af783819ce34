// DesktopProgram: what each of Kavrin's desktop programs sets up once its
// QApplication exists, for as long as it lives:
//  - LC_CTYPE back to "C": Qt took the whole locale from the environment,
//    but the programs' bytes follow the C locale everywhere;
//  - Qt's own texts in German (the file dialog, the edit menu of a text
//    field), so they match the German dialogs around them;
//  - the program icon on every window.
#pragma once

#include <QIcon>
#include <QTranslator>

class QApplication;

namespace kavrin::configui {

class DesktopProgram {
public:
    explicit DesktopProgram(QApplication& application);
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // Whether Qt's German texts were found and are in use.
    [[nodiscard]] bool HasQtTranslation() const { return m_translated; }

private:
    QTranslator m_qtTexts;
    bool m_translated = false;
};

// The program icon (drawn from the SVG built into the program).
[[nodiscard]] QIcon ProgramIcon();

} // namespace kavrin::configui
