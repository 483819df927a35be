// Qt's own dialogs follow the user's locale: a Russian desktop gets Russian standard buttons.

#include "bench/shell/qt_translations.h"
#include "tests/bench/support/test_app.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace brenmo::zeb;

TEST(QtTranslations, RussianLocaleTranslatesStandardButtons)
{
    testing_support::ensureApp();
    ASSERT_TRUE(InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
}

TEST(QtTranslations, LocaleWithoutCatalogueKeepsEnglish)
{
    testing_support::ensureApp();
    // As in a fresh process: no catalogue another test installed.
    for (QTranslator* installed : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    EXPECT_FALSE(InstallQtTranslations(QLocale(QLocale::Zulu, QLocale::SouthAfrica)));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
}
