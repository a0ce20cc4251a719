// The result view's controls and commands as its window tests find them.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QToolButton>

#include "controls/ColorProgressBar.h"
#include "resultview/PreviewPane.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"

namespace corvela::testing_support {

// The view's controls and commands, found in its object tree by their form names: the tests
// drive the view as a user does, through what it shows. A command the view was built without
// (a row action whose service is missing) is null.
struct ViewParts {
  explicit ViewParts(const TViewDlg& view)
      : StaticText3(Find<QLabel>(view, "StaticText3")),
        StaticText2(Find<QLabel>(view, "StaticText2")),
        SpeedButton1(Find<QToolButton>(view, "SpeedButton1")),
        CheckBox1(Find<QCheckBox>(view, "CheckBox1")),
        StaticText1(Find<QLabel>(view, "StaticText1")),
        ListView1(Find<QTableView>(view, "ListView1")),
        Panel1(Find<QLabel>(view, "Panel1")),
        ColorProgressBar1(Find<TColorProgressBar>(view, "ColorProgressBar1")),
        MainMenu(Find<QMenuBar>(view, "MainMenu")),
        FileMenu(Find<QMenu>(view, "FileMenu")),
        SearchMenu(Find<QMenu>(view, "SearchMenu")),
        EditMenu(Find<QMenu>(view, "EditMenu")),
        OptionMenu(Find<QMenu>(view, "OptionMenu")),
        PopupMenu1(Find<QMenu>(view, "PopupMenu1")),
        Open2(Find<QAction>(view, "Open2")),
        Close1(Find<QAction>(view, "Close1")),
        N8(Find<QAction>(view, "N8")),
        N5(Find<QAction>(view, "N5")),
        N13(Find<QAction>(view, "N13")),
        N11(Find<QAction>(view, "N11")),
        Undo2(Find<QAction>(view, "Undo2")),
        N14(Find<QAction>(view, "N14")),
        N12(Find<QAction>(view, "N12")),
        OptionMenu1(Find<QAction>(view, "OptionMenu1")),
        OptionMenu2(Find<QAction>(view, "OptionMenu2")),
        Open1(Find<QAction>(view, "Open1")),
        N9(Find<QAction>(view, "N9")),
        N1(Find<QAction>(view, "N1")),
        N3(Find<QAction>(view, "N3")),
        Copy1(Find<QAction>(view, "Copy1")),
        Delete1(Find<QAction>(view, "Delete1")),
        Property1(Find<QAction>(view, "Property1")),
        HelpMenu(Find<QAction>(view, "HelpMenu")),
        CsvSave(Find<QAction>(view, "CsvSave")),
        JsonSave(Find<QAction>(view, "JsonSave")),
        Preview(Find<PreviewPane>(view, "PreviewPane")),
        PreviewMenu(Find<QAction>(view, "PreviewMenu")),
        NextHit(Find<QAction>(view, "NextHit")),
        PreviousHit(Find<QAction>(view, "PreviousHit")) {}

  // The list's rows.
  ResultModel& Model() const { return *qobject_cast<ResultModel*>(ListView1->model()); }
  // A click on a column's header.
  void ClickColumn(int column) const { emit ListView1->horizontalHeader()->sectionClicked(column); }
  // A menu opened, which sets the states of its commands.
  static void Open(QMenu* menu) { emit menu->aboutToShow(); }

  QLabel* StaticText3;        // count "n/m件"
  QLabel* StaticText2;        // the content
  QToolButton* SpeedButton1;  // "中止"
  QCheckBox* CheckBox1;       // power-off after the search
  QLabel* StaticText1;        // the power-off mode
  QTableView* ListView1;
  QLabel* Panel1;  // status panel
  TColorProgressBar* ColorProgressBar1;
  QMenuBar* MainMenu;
  QMenu* FileMenu;
  QMenu* SearchMenu;
  QMenu* EditMenu;
  QMenu* OptionMenu;
  QMenu* PopupMenu1;  // the rows' menu
  QAction* Open2;     // "検索履歴を開く(&O)"
  QAction* Close1;    // "閉じる(&C)"
  QAction* N8;        // "全て選択(&A)"
  QAction* N5;        // "選択の切り替え(&I)"
  QAction* N13;       // "絞込み検索"
  QAction* N11;       // "リストの検索"
  QAction* Undo2;     // "元に戻す(&U)"
  QAction* N14;       // "履歴名の編集"
  QAction* N12;       // "不一致リストの選択"
  QAction* OptionMenu1;
  QAction* OptionMenu2;
  QAction* Open1;
  QAction* N9;
  QAction* N1;  // "バイナリビューで開く(&B)"
  QAction* N3;
  QAction* Copy1;
  QAction* Delete1;
  QAction* Property1;
  QAction* HelpMenu;
  QAction* CsvSave;
  QAction* JsonSave;
  PreviewPane* Preview;  // every hit of the selected row's file
  QAction* PreviewMenu;  // "プレビューを表示する(&P)"
  QAction* NextHit;      // F3
  QAction* PreviousHit;  // Shift+F3

 private:
  template <typename T>
  static T* Find(const TViewDlg& view, const char* name) {
    return view.findChild<T*>(QString::fromLatin1(name));
  }
};

inline ViewParts Parts(const TViewDlg& view) {
  return ViewParts(view);
}

}  // namespace corvela::testing_support
