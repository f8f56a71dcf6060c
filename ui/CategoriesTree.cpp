/*
 * Builds the categories panel over a TCategoryTreeModel that mirrors the tree of the shared
 * category list, and turns the selected node into a filter on the download system's list. Changing
 * the current node fires the selection model's currentChanged, which applies the filter and
 * updates the three actions; Select handles the case where the node is already current and no
 * signal comes. The add, edit and delete commands run a modal TForm_AddCategory and then change
 * the category list, whose tree reports each change to the model. Downloads dropped on a node
 * reach MoveDownloads through the model's OnDownloadsDropped callback, which the constructor wires
 * up.
 */
#include "ui/CategoriesTree.h"

#include "coordination/DownloadSystem.h"
#include "coordination/Prompter.h"
#include "platform/base/Guard.h"
#include "records/CategoryList.h"
#include "records/LocalDownloadinfo.h"
#include "records/StatusTexts.h"
#include "ui/CategoryTreeModel.h"
#include "ui/Form_AddCategory.h"
#include "ui/ThemeColor.h"
#include "ui/translation/Translator.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

namespace {
// The top-level node a node belongs to.
const TCategoryNode* TopLevelOf(const TCategoryNode* node)
{
    // Climbs while the parent still has a parent of its own, so it stops at a child of the root.
    // For Paused under Status, the parent Status has the root as parent, so node becomes Status.
    // Status's parent is the root, which has no parent, so Status is returned. A null node comes
    // back unchanged.
    while (node && node->Parent() && node->Parent()->Parent())
        node = node->Parent();
    return node;
}
}

// The model, the three actions and the pop-up all take this view as parent, so they are freed with
// it. The model works on the list that CategoryList() returns.
TCategoriesTree::TCategoriesTree(TDownloadSystem& system, QWidget* parent)
    : QTreeView(parent)
    , System(system)
    , Nodes(new TCategoryTreeModel(CategoryList(), this))
    , AddAction(new QAction(QIcon::fromTheme(QStringLiteral("folder-new")), Translate(QStringLiteral("&Add Category...")), this))
    , EditAction(new QAction(QIcon::fromTheme(QStringLiteral("document-edit")), Translate(QStringLiteral("&Edit Category...")), this))
    , DeleteAction(new QAction(QIcon::fromTheme(QStringLiteral("edit-delete")), Translate(QStringLiteral("&Delete Category")), this))
    , Popup(new QMenu(this))
{
    setObjectName(QStringLiteral("TreeView_Categories"));
    setModel(Nodes);
    setHeaderHidden(true);
    // Names are never edited in place. Renaming goes through EditCategory's dialog, so the
    // category and its node change together.
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    // Drags and drops both happen inside the view, as a move by default. What may be dropped where
    // is decided by the model's canDropMimeData.
    setDragDropMode(DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setAnimated(false);
    Popup->addAction(AddAction);
    Popup->addAction(EditAction);
    Popup->addAction(DeleteAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The node under the mouse is the one the pop-up acts on.
        const QModelIndex under = indexAt(at);
        // Making the clicked node current fires currentChanged first, so the list filter and the
        // enabled actions follow that node before the menu appears. A click on empty space leaves
        // the selection as it was.
        if (under.isValid())
            setCurrentIndex(under);
        Popup->popup(viewport()->mapToGlobal(at));
    });
    connect(AddAction, &QAction::triggered, this, [this] { AddCategory(); });
    connect(EditAction, &QAction::triggered, this, [this] { EditCategory(); });
    connect(DeleteAction, &QAction::triggered, this, [this] { DeleteCategory(); });
    // A download drop arrives here from the model with the category already looked up, or null for
    // All.
    Nodes->OnDownloadsDropped = [this](const QStringList& names, TCategory* category, TCategoryNode* target) {
        MoveDownloads(names, category, target);
    };
    // Each change of current node, whether by mouse, keyboard or Select, refilters the list while
    // keeping its selection, and updates which actions are enabled.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        Guarded("procedure TForm_Main.TreeView_CategoriesChange(Sender: TObject; Node: TTreeNode)", [&] {
            ApplySelectedFilter(true);
            UpdateActions();
        });
    });
    // With no node selected yet, all three actions start disabled.
    UpdateActions();
    ApplyColorTheme();
}

TCategoriesTree::~TCategoriesTree() = default;

void TCategoriesTree::PopulateTreeView()
{
    Guarded("procedure TForm_Main.PopulateTreeView", [&] {
        TCategoryList& categories = CategoryList();
        TCategoryTree& tree = categories.Tree();
        const TStatusTexts& texts = StatusTexts();
        // Clearing makes the model reset, so the view loses its current node and expanded
        // branches. Both are set again below.
        tree.Clear();
        // The top-level order is All, Categories, Status, History. All must stay at row 0, since
        // TopLevel(0) stands for All in SelectNode and in the model's download drops.
        tree.AddNode(tree.Root(), texts.All);
        TCategoryNode* categoriesNode = tree.AddNode(tree.Root(), texts.Categories);
        // The category list adds its own nodes, with their hierarchy, under Categories.
        categories.AddCategoriesToTreeView(categoriesNode);
        TCategoryNode* status = tree.AddNode(tree.Root(), texts.Status);
        for (const QString* text : {&texts.Downloading, &texts.Paused, &texts.Scheduled, &texts.Queued})
            tree.AddNode(status, *text);
        TCategoryNode* history = tree.AddNode(tree.Root(), texts.History);
        for (const QString* text : {&texts.Hours24, &texts.Days7, &texts.Days30})
            tree.AddNode(history, *text);
        // Only the tree's flags are set here. The view itself is expanded by the walk that
        // follows.
        for (TCategoryNode* node : {categoriesNode, status, history})
            tree.SetExpanded(node, true);
        // The view follows the tree's expanded flags.
        TCategoryTree::WalkBelow(tree.Root(), [&](TCategoryNode* node, int) {
            if (node->Expanded())
                expand(Nodes->IndexOf(node));
        });
        // Select refilters the list even when All was already current.
        Select(tree.TopLevel(0));
    });
}

void TCategoriesTree::ApplyColorTheme()
{
    Guarded("procedure TForm_Main.LoadColorSettingsFromRegistry", [&] {
        // The palette starts from the themed one, and only the text colour is replaced, by what
        // StatusTextColor makes of the theme's Other colour.
        QPalette colors = ThemedPalette(QPalette());
        colors.setColor(QPalette::Text, StatusTextColor(StatusColors().OtherColor, colors, IsStandardTheme()));
        setPalette(colors);
    });
}

TCategoryNode* TCategoriesTree::SelectedNode() const
{
    const QModelIndex current = currentIndex();
    // No current index means no selected node, never the root.
    return current.isValid() ? Nodes->Node(current) : nullptr;
}

int TCategoriesTree::SelectedNodeIndex() const
{
    const TCategoryNode* selected = SelectedNode();
    // Nodes are numbered in the order WalkBelow visits them, the same walk SelectNode uses. A
    // saved number therefore selects the same node again as long as the tree has the same shape.
    // With nothing selected, no node matches and -1 stays.
    int found = -1;
    int position = 0;
    TCategoryTree::WalkBelow(CategoryList().Tree().Root(), [&](const TCategoryNode* node, int) {
        if (node == selected)
            found = position;
        ++position;
    });
    return found;
}

void TCategoriesTree::SelectNode(int index)
{
    TCategoryNode* chosen = nullptr;
    int position = 0;
    TCategoryTree::WalkBelow(CategoryList().Tree().Root(), [&](TCategoryNode* node, int) {
        // The comparison happens before counting up, so index 0 takes the first node visited. A
        // negative or too large number matches nothing and falls back to All.
        if (position++ == index)
            chosen = node;
    });
    Select(chosen ? chosen : CategoryList().Tree().TopLevel(0));
}

void TCategoriesTree::Select(TCategoryNode* node)
{
    if (!node)
        return;
    const QModelIndex at = Nodes->IndexOf(node);
    // setCurrentIndex emits nothing when the index is already current, so the list is refiltered
    // directly here.
    if (at == currentIndex())
        ApplySelectedFilter(true); // no change to report, but the list follows the node
    setCurrentIndex(at);
}

void TCategoriesTree::ApplySelectedFilter(bool keepSelection)
{
    Guarded("procedure TForm_Main.PopulateVDT(KeepSelection: boolean)", [&] {
        const TCategoryNode* node = SelectedNode();
        // With no node selected, the list keeps what it shows.
        if (!node)
            return;
        TDownloadListModel& list = System.List();
        // The list's selection and current record are read before the filter changes and put back
        // after it.
        const TLDIList selected = keepSelection ? list.GetSelectedFromList() : TLDIList();
        const TLocalDownloadinfo* current = keepSelection ? list.CurrentRecord() : nullptr;
        const TStatusTexts& texts = StatusTexts();
        // The order of tests matters: a category's top-level node is Categories. Categories and
        // the Categories node are therefore handled before the top-level text is compared with
        // Status and History.
        const TCategoryNode* top = TopLevelOf(node);
        // The Status parent lists every status, and the History parent lists the Done ones. Their
        // children pass their own text; for example, the Paused node calls ShowStatus with the
        // Paused text.
        if (Nodes->IsCategoryNode(node))
            System.ShowCategory(node->Text());
        else if (node == Nodes->CategoriesNode())
            System.ShowAllCategory();
        else if (top->Text() == texts.Status)
            node == top ? System.ShowAllStatus() : System.ShowStatus(node->Text());
        else if (top->Text() == texts.History)
            node == top ? System.ShowStatus(texts.Done) : System.ShowHistory(node->Text());
        else
            System.ShowAll();
        if (keepSelection)
            list.SelectRecords(selected, current);
    });
}

void TCategoriesTree::UpdateActions()
{
    const TCategoryNode* node = SelectedNode();
    // A new category goes under the selected node, so adding needs Categories or a category to be
    // selected. Editing and deleting need a category.
    AddAction->setEnabled(node && (node == Nodes->CategoriesNode() || Nodes->IsCategoryNode(node)));
    EditAction->setEnabled(Nodes->IsCategoryNode(node));
    DeleteAction->setEnabled(Nodes->IsCategoryNode(node));
}

void TCategoriesTree::keyPressEvent(QKeyEvent* event)
{
    // Delete goes through the action, and DeleteCategory returns unless a category is selected.
    // The key is accepted so the view does not handle it as well.
    if (event->key() == Qt::Key_Delete) {
        DeleteAction->trigger();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TCategoriesTree::AddCategory()
{
    Guarded("procedure TForm_Main.AddCategory1Click(Sender: TObject)", [&] {
        if (!SelectedNode())
            return;
        TForm_AddCategory editor(CategoryList(), window());
        // The dialog starts from a default-constructed category.
        editor.UpdateForm(TCategory());
        if (editor.exec() != QDialog::Accepted)
            return;
        // The question loop may have rebuilt the tree: find the parent again.
        TCategoryNode* parent = SelectedNode();
        // Falls back to Categories when the selection is gone or is not a node a category can go
        // under.
        if (!parent || !(parent == Nodes->CategoriesNode() || Nodes->IsCategoryNode(parent)))
            parent = Nodes->CategoriesNode();
        // The category is made only after the dialog was accepted. Its ownership passes to the
        // list in Add.
        auto category = std::make_unique<TCategory>();
        editor.UpdateCategory(*category);
        const QString name = category->Name();
        CategoryList().InsertCategoryNode(parent, name);
        // Both the tree's flag and the view are set, since PopulateTreeView later expands the view
        // from the flags.
        CategoryList().Tree().SetExpanded(parent, true);
        expand(Nodes->IndexOf(parent));
        CategoryList().Add(std::move(category), true);
    });
}

TCategory* TCategoriesTree::SelectedCategory() const
{
    const TCategoryNode* node = SelectedNode();
    // The category is found by the node's text, so a node's text must equal its category's name.
    // EditCategory keeps the two in step.
    return Nodes->IsCategoryNode(node) ? CategoryList().GetByName(node->Text()) : nullptr;
}

void TCategoriesTree::EditCategory()
{
    Guarded("procedure TForm_Main.EditCategory1Click(Sender: TObject)", [&] {
        TCategory* category = SelectedCategory();
        if (!category)
            return;
        TForm_AddCategory editor(CategoryList(), window());
        editor.UpdateForm(*category);
        if (editor.exec() != QDialog::Accepted)
            return;
        // The node is looked up before the dialog's values are written into the category.
        TCategoryNode* renamed = CategoryList().FindCategoryNode(category);
        editor.UpdateCategory(*category);
        // The node takes the new name before the list is written from the tree, or the
        // category would be written as an unknown one with empty fields.
        if (renamed)
            CategoryList().Tree().SetText(renamed, category->Name());
        CategoryList().SaveToFile();
        // If the renamed category is selected, the filter is rebuilt from the node's new text,
        // which ShowCategory receives.
        ApplySelectedFilter(true);
    });
}

void TCategoriesTree::DeleteCategory()
{
    Guarded("procedure TForm_Main.DeleteCategory1Click(Sender: TObject)", [&] {
        TCategory* category = SelectedCategory();
        if (!category)
            return;
        // The question is built from three translated or named parts joined by single spaces.
        if (!AskYesNo(Translate(QStringLiteral("Are you sure that you want to delete the category:")) + QLatin1Char(' ')
                          + category->Name() + QLatin1Char(' ') + Translate(QStringLiteral("and it's sub-categories?")),
                      TPromptIcon::Warning))
            return;
        // Categories outlive their removal, so the pointer still holds after the question.
        CategoryList().Remove(category);
        // If the removed category, or one of its ancestors, was the selected node, nothing is
        // selected any more, and Categories is selected instead.
        if (!SelectedNode())
            Select(Nodes->CategoriesNode());
    });
}

void TCategoriesTree::MoveDownloads(const QStringList& tempFileNames, TCategory* category, TCategoryNode* target)
{
    Guarded("procedure TForm_Main.TreeView_CategoriesDragDrop(Sender, Source: TObject; X, Y: Integer)", [&] {
        // Every record is checked against the dropped temporary file names. A name with no record
        // is ignored, and each changed record is written through SaveToDatFile.
        for (TLocalDownloadinfo* record : System.Records()) {
            if (!tempFileNames.contains(record->TempFileName()))
                continue;
            // A null category, which comes from a drop on All, takes the category away.
            record->Category = category;
            record->SaveToDatFile();
        }
        // Selecting the drop target shows the moved downloads there. Select refilters even when
        // the target is already current.
        Select(target);
    });
}
