// The captions, labels and notes of the one-text dialogs.
#include "configui/dialogs/OneTextDialogs.h"
#include "configui/dialogs/OneTextDialogsIds.h"

#include "configui/logic/AccountEditing.h"
#include "configui/logic/UiTexts.h"

#include <QLineEdit>

namespace kavrin::configui {

// Each dialog here only hands OneTextDialog its caption, control id, label, notes and warning; the
// base class does the rest. Dia_AddDomain alone adds a check of its own, on the text the base has
// already taken.
Dia_AddDomain::Dia_AddDomain(UiSeams& seams, QWidget* parent)
    : OneTextDialog({QStringLiteral("Domäne hinzufügen"), OneTextId::Domain, QStringLiteral("Domänenname:"),
                     {QStringLiteral("Bitte den Namen ohne \"@\" oder \"*\" angeben."),
                      QString::fromUtf8(texts::kDomainExample)},
                     30,
                     texts::kDomainMissing},
                    {}, seams, parent)
{
}

void Dia_AddDomain::DoDataExchange(DataExchange& dx)
{
    // The base has to run first: it fills m_text, which the check below reads. If the base refuses
    // the text, its exception skips that check.
    OneTextDialog::DoDataExchange(dx);
    // "@" or "*" alone is no domain either, once they are taken off.
    if (dx.saving() && NormaliseAcceptedDomain(m_text).empty())
        dx.Fail(TextEdit(), texts::kDomainMissing);
}

DiaBlocklist::DiaBlocklist(std::string name, UiSeams& seams, QWidget* parent)
    : OneTextDialog({QStringLiteral("Spamblock Server Eigenschaften"), OneTextId::SpamZone,
                     QStringLiteral("DNS Domain der Liste:"), {}, 30, texts::kBlocklistMissing},
                    std::move(name), seams, parent)
{
}

// Passes no warning for a missing text, unlike the other two, and leaves label and notes empty.
Dia_UniversalAdd::Dia_UniversalAdd(UiSeams& seams, QWidget* parent)
    : OneTextDialog({QStringLiteral("Hinzufügen"), OneTextId::Word, {}, {}, 30}, {}, seams, parent)
{
}

} // namespace kavrin::configui
