// RadioGroup: the radio buttons of one choice, whose value is the index of
// the checked button in the order they were added, or -1 when none is
// checked. Unlike a plain exclusive group it can show no button checked
// (a stored value that no button stands for), and only the user's click
// checks one again. Buttons of different groups never affect each other,
// whatever widget they sit in.
#pragma once

#include <QButtonGroup>
#include <functional>
#include <vector>

class QRadioButton;
class QWidget;

namespace kavrin::configui {

class RadioGroup {
public:
    explicit RadioGroup(QObject* owner);

    void Add(QRadioButton* button);
    // Makes a button in parent, named after its control id, and adds it.
    QRadioButton* Add(const char* utf8Text, int id, QWidget* parent);
    [[nodiscard]] int Index() const;
    // -1 or an index without a button checks none.
    void SetIndex(int index);
    [[nodiscard]] QRadioButton* Button(int index) const { return m_buttons.at(static_cast<std::size_t>(index)); }
    [[nodiscard]] int Count() const { return static_cast<int>(m_buttons.size()); }
    // Called after the user clicked any button of the group.
    void OnClicked(std::function<void()> handler);

private:
    QButtonGroup* m_group;
    std::vector<QRadioButton*> m_buttons;
};

} // namespace kavrin::configui
