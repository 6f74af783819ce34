// The dialogs that ask for one text: Dia_AddDomain ("Domäne hinzufügen",
// an accepted recipient domain), DiaBlocklist ("Spamblock Server
// Eigenschaften", the DNS domain of a blacklist) and Dia_UniversalAdd
// ("Hinzufügen", one entry of a word list). Each takes its text as typed;
// the page that opened it decides what becomes of it.
#pragma once

#include "configui/framework/OneTextDialog.h"

namespace kavrin::configui {

class Dia_AddDomain : public OneTextDialog {
public:
    explicit Dia_AddDomain(UiSeams& seams, QWidget* parent = nullptr);

protected:
    void DoDataExchange(DataExchange& dx) override;
};

class DiaBlocklist : public OneTextDialog {
public:
    DiaBlocklist(std::string name, UiSeams& seams, QWidget* parent = nullptr);
};

class Dia_UniversalAdd : public OneTextDialog {
public:
    explicit Dia_UniversalAdd(UiSeams& seams, QWidget* parent = nullptr);
};

} // namespace kavrin::configui
