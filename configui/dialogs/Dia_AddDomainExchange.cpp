// The dialog that enters one domain replacement pair.
#include "configui/dialogs/Dia_AddDomainExchange.h"
#include "configui/dialogs/Dia_AddDomainExchangeIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/logic/AdvancedRules.h"

#include <QGridLayout>

namespace kavrin::configui {

// Shows two edits in a grid and lets DoDataExchange carry their text to and from m_strOld and
// m_strNew. When saving, it also tests the pair in normalised form. The normalised copies stay
// local, so the public members hold the text as exchanged and a caller has to normalise it again.
Dia_AddDomainExchange::Dia_AddDomainExchange(UiSeams& seams, QWidget* parent)
    : DialogBase(QStringLiteral("Automatische Domainersetzung"), seams, parent),
      m_old(Id(Edit(this, 24), DomainExchangeId::Old)), m_new(Id(Edit(this, 24), DomainExchangeId::New))
{
    auto* grid = new QGridLayout;
    grid->addWidget(FieldLabel(QStringLiteral("name1@"), m_old, this), 0, 0, Qt::AlignRight);
    grid->addWidget(m_old, 0, 1);
    grid->addWidget(FieldLabel(QStringLiteral("wird bei eingehenden Emails ersetzt durch name1@"), m_new, this), 1, 0,
                    Qt::AlignRight);
    grid->addWidget(m_new, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    FinishLayout(layout);
    m_old->setFocus();
}

void Dia_AddDomainExchange::DoDataExchange(DataExchange& dx)
{
    dx.Text(m_old, m_strOld);
    dx.Text(m_new, m_strNew);
    if (!dx.saving())
        return;
    sExchanged_Domain pair;
    pair.OldDomain = NormaliseDomain(m_strOld);
    pair.NewDomain = NormaliseDomain(m_strNew);
    // The failure goes to the old edit whenever OldDomain is empty, so with both empty that one is
    // reported first. Any other warning goes to the new edit.
    if (const auto warning = PairWarning(pair))
        dx.Fail(pair.OldDomain.empty() ? m_old : m_new, *warning);
}

} // namespace kavrin::configui
