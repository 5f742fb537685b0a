#pragma once

#include <QStringList>

#include <memory>

class CMainFrame;
class CTavrelDoc;

// The application: one document and one main window hosting its view, for the life of the
// program. Messages of the editor's logic go to a message box with an OK button.
class CTavrelApp
{
public:
    CTavrelApp();
    ~CTavrelApp();
    CTavrelApp(const CTavrelApp&) = delete;
    CTavrelApp& operator=(const CTavrelApp&) = delete;

    // Needs a QApplication. Makes the document and the main window, then opens the bank named
    // by arguments (the program's arguments without the program's name) or starts a new
    // document, and shows the window. 1: the program runs. 0: the named bank could not be
    // opened (the user has been told) and the program is to end.
    int InitInstance(const QStringList& arguments);

    CTavrelDoc* GetDocument() const;
    CMainFrame* GetMainFrame() const;

private:
    // Declared before the frame, so that the frame and its view go first.
    std::unique_ptr<CTavrelDoc> m_pDocument;
    std::unique_ptr<CMainFrame> m_pMainFrame;
};
