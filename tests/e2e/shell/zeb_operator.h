#pragma once
// What the operator does in Zeb417's main window in a test: reads the tree, opens a link on a
// simulated line and searches it through the search dialog.

#include "bench/core/message_pump.h"
#include "bench/shell/link_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/search_device_dlg.h"
#include "platform/qt/scripted_dialog_service.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

namespace brenmo::test {

inline QStringList childTexts(QTreeWidgetItem* node)
{
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts.append(node->child(i)->text(0));
    return texts;
}

// Plays the operator in the search dialog: types NUMBERS and presses OK.
inline int searchFor(QDialog& dialog, const QString& numbers)
{
    auto& search = dynamic_cast<zeb::TSearchDeviceDlg&>(dialog);
    search.LoadNumbers();
    search.editNumbers->setText(numbers);
    search.OKBtn->click();
    return search.result();
}

// Opens LINK on PORT at SPEED and waits for the server's report (or a box).
inline void openLink(zeb::TLinkFrame* link, const QString& port, int speed, const ScriptedDialogService& dialogs)
{
    link->cbComPort->setEditText(port);
    link->SetSpeedValue(speed);
    link->btnConnect->click();
    zeb::WaitUntil([&] { return link->Connected() || !dialogs.boxes().empty(); });
    ASSERT_TRUE(link->Connected());
}

// Searches LINK over NUMBERS and waits for the search's end.
inline void searchLink(zeb::TLinkFrame* link, const char* numbers)
{
    zeb::ScopedModalScript operatorSearches([&](QDialog& d) { return searchFor(d, numbers); });
    link->btnSearch->click();
    zeb::WaitForAnswer(zeb::wfSearch);
}

} // namespace brenmo::test
