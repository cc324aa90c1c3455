/*
 * Lays out and fills the album grid in one of two modes: a list with one row per album (number,
 * name, picture count, privacy label), or, in preview mode, a grid of thumbnails made from
 * downloaded album covers. SetupAlbumGrid clears the grid and sets it up for the current mode.
 * AddAlbumRow and ShowAlbumRow add one album, and ShowAlbumCount updates a listed row later.
 * RunRebuild walks the whole album list, downloading covers between steps and reaching the grid
 * and album list only through the UI runner; StartPreviewConversion runs it on a detached thread.
 * Column 0's cell data holds the album index that ShowAlbumCount searches for.
 */
#include "grid/MyGridCtrl.h"

void CMyGridCtrl::InitGrid(int nFixedRows, int nRows, int nCols, bool bRowSelect)
{
    m_bHeaderSort = true;
    m_bRenumberRows = true;
    SetHeaderRows(nFixedRows);
    SetHeaderColumns(0);
    ResizeRows(nRows);
    ResizeColumns(nCols);
    // Cells are read-only anyway; nothing to switch off for editing.
    m_crWindowColour = wxColour(255, 255, 255);
    m_bFocusFrame = false;
    // The same selection colours are used with and without focus, so a selection looks alike in
    // both states.
    m_crFocusSelBkColour = m_crSelBkColour = wxColour(199, 227, 227);
    m_crFocusSelTextColour = m_crSelTextColour = wxColour(0, 0, 0);
    m_bDragOut = true;
    SetRowSelect(bRowSelect);
}

// ---------------------------------------------------------------------------------------------
// The album view

#include "core/WorkState.h"
#include "net/URLSource2.h"
#include "text/StringCtrl.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

namespace {

// Album names are shown cut to at most this many UTF-16 units.
constexpr size_t kMaxAlbumName = 80;

struct SListColumn {
    const char16_t* pszHeader;
    int nWidth;
};
// Header text and width of each of the six list-mode columns, in column order; the last two have
// no header and width 0.
constexpr SListColumn kListColumns[] = {{u"序号", 50},  {u"名称", 575}, {u"数量", 50},
                                        {u"备注", 100}, {u"", 0},       {u"", 0}};

wxString Wx(const std::u16string& s)
{
    return wxString::FromUTF8(ToUtf8(s));
}

// Paths are handed to the file system as UTF-8 bytes.
std::string PathBytes(const std::u16string& s)
{
    return ToUtf8(s);
}

} // namespace

wxString CMyGridCtrl::FormatAlbumCount(int32_t nCount)
{
    // -1 marks an unknown count and gets the label; other counts are right-aligned in four places,
    // e.g. 7 gives "   7".
    if (nCount == -1)
        return wxString::FromUTF8("未知");
    return wxString::Format("%4u", static_cast<unsigned>(nCount));
}

wxString CMyGridCtrl::FormatAlbumPrivacy(int32_t nAttrib)
{
    // A negative value shows its low 31 bits as eight zero-padded digits, e.g. 0x80000005 gives
    // "00000005".
    if (nAttrib < 0)
        return wxString::Format("%08u", static_cast<unsigned>(static_cast<uint32_t>(nAttrib) & 0x7FFFFFFFu));
    // Bits are tested in the order 1, 2, 4, so the first set one picks the label; with none set
    // the cell stays empty.
    if (nAttrib & 1)
        return wxString::FromUTF8("加密相册");
    if (nAttrib & 2)
        return wxString::FromUTF8("私密相册");
    if (nAttrib & 4)
        return wxString::FromUTF8("好友可见");
    return wxString();
}

void CMyGridCtrl::SetupAlbumGrid()
{
    // Painting is off while the grid is rebuilt and is switched back on at the end.
    m_bPaintOn = false;
    // Painting runs on this thread too, so a paint can only be in progress when this was
    // reached from inside one; never spin for ever on it.
    for (int n = 0; !m_bPaintDone.load() && n < 100; ++n)
        wxMilliSleep(1);

    // The wait above gives up after about 100 one-millisecond sleeps, and the grid is cleared
    // either way.
    ClearGrid();
    // Every default cell, header or not, gets an 8-pixel margin, which the thumbnail column width
    // below counts in.
    for (bool bFixedRow : {false, true})
        for (bool bFixedCol : {false, true})
            DefaultCell(bFixedRow, bFixedCol)->SetMargin(8);

    const bool bPreview = m_pWork && m_pWork->m_bPreview.load();
    if (!bPreview) {
        // List mode: one header row, no album rows yet, six columns, whole-row selection.
        InitGrid(1, 1, 6, true);
        for (int c = 0; c < 6; ++c) {
            PutCellText(0, c, Wx(kListColumns[c].pszHeader));
            PutColumnWidth(c, kListColumns[c].nWidth);
        }
    } else {
        InitGrid(0, 0, m_byThumbCols, false);
        // One pixel more than the thumbnail and its margins: the column's last pixel is the grid
        // line, and a picture that does not fit whole is not drawn at all.
        const int nWidth = m_byThumbW + 2 * DefaultCell(false, false)->GetMargin() + 1;
        // E.g. a 100-pixel thumbnail with 8-pixel margins gives columns 117 pixels wide.
        for (int c = 0; c < m_byThumbCols; ++c)
            PutColumnWidth(c, nWidth);
    }
    SetImageList(&m_ThumbImages);
    FitRowHeights();
    m_bPaintOn = true;
    Refresh();
}

std::u16string CMyGridCtrl::FetchAlbumCover(const std::u16string& strAppDir, int i,
                                            const std::u16string& strCoverUrl, int nImage)
{
    // Only an album with no thumbnail yet and with a cover address is downloaded; otherwise ""
    // comes back and no file is made.
    if (nImage != -1 || strCoverUrl.empty())
        return u"";
    const std::u16string strDir = strAppDir + u"tmp";
    // The tmp folder is created at the first album only, and an error from creating it is ignored.
    if (i == 0) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(PathBytes(strDir)), ec);
    }
    const std::u16string strPath = strDir + u"/" + AsciiToU16(std::to_string(i)) + u".jpg";
    ST_URLREQUEST req(strCoverUrl, strPath);
    CURLSource2 src;
    // A failed download gives "", so the row is shown without a picture.
    if (!FetchUrl(req, src, 0))
        return u"";
    return strPath;
}

void CMyGridCtrl::ShowAlbumRow(int i, const std::u16string& strCoverFile)
{
    if (!m_pWork)
        return;
    ST_PERLISTRECORD* pAlbum = m_pWork->m_pAlbumList->GetAlbum(i);
    if (!pAlbum)
        return;
    // Keep the surrogate pair whole when the 80th unit is its first half.
    pAlbum->strName.resize(CutToUnits(pAlbum->strName, kMaxAlbumName).size());
    const wxString strName = Wx(pAlbum->strName);

    if (m_pWork->m_bPreview.load()) {
        // At least 1, so the division cannot be by zero; e.g. with 4 columns, album 5 goes to row
        // 1, column 1.
        const int nCols = std::max<int>(m_byThumbCols, 1);
        const int nRow = i / nCols, nCol = i % nCols;
        // Rows are appended at the first column of each thumbnail row or when rows are missing; a
        // failed append drops the album.
        if (nCol == 0 || nRow >= RowCount()) {
            while (RowCount() <= nRow)
                if (AppendRow() < 0)
                    return;
            PutRowHeight(nRow, m_byThumbH + 10);
        }
        if (pAlbum->nImage == -1 && !strCoverFile.empty()) {
            // The handlers are set up here on the first cover when no JPEG handler is registered
            // yet.
            if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
                wxInitAllImageHandlers();
            wxLogNull noLog; // a file that is no picture is simply shown without one
            wxImage img;
            if (img.LoadFile(Wx(strCoverFile), wxBITMAP_TYPE_ANY) && img.IsOk()) {
                // Scaled to exactly the thumbnail size; the aspect ratio is not kept.
                img.Rescale(m_byThumbW, m_byThumbH, wxIMAGE_QUALITY_HIGH);
                wxBitmap bmp(img, 24);
                if (!bmp.IsOk())
                    wxMessageBox("err1");
                else
                    pAlbum->nImage = m_ThumbImages.Add(bmp);
            }
        }
        if (pAlbum->nImage != -1)
            PutCellImage(nRow, nCol, pAlbum->nImage);
        if (CGridCellBase* pCell = CellAt(nRow, nCol))
            pCell->bImageAbove = 1;
        // The text is the one-based album number and the name, e.g. "6." before the name for index
        // 5.
        PutCellText(nRow, nCol, wxString::Format("%d.", i + 1) + strName);
        PutCellData(nRow, nCol, static_cast<uint32_t>(i));
        return;
    }

    // The filter applies in list mode only: a case-sensitive substring match on the UTF-16 name.
    if (!m_strFilter.empty() && pAlbum->strName.find(m_strFilter) == std::u16string::npos)
        return;
    const int nRow = AppendRow();
    if (nRow < 0)
        return;
    // Column 0 shows the row's position, not the album index, so a filtered list stays numbered
    // without gaps; the first row under the header reads "0001".
    PutCellText(nRow, 0, wxString::Format("%04d", nRow));
    PutCellData(nRow, 0, static_cast<uint32_t>(i));
    PutCellText(nRow, 1, strName);
    PutCellText(nRow, 2, FormatAlbumCount(pAlbum->nPicCount));
    PutCellText(nRow, 3, FormatAlbumPrivacy(pAlbum->nAttrib));
    PutCellText(nRow, 4, wxString());
    PutCellText(nRow, 5, wxString());
}

void CMyGridCtrl::ShowAlbumCount(int i)
{
    if (!m_pWork || m_pWork->m_bPreview.load())
        return;
    const ST_PERLISTRECORD* pAlbum = m_pWork->m_pAlbumList->GetAlbum(i);
    if (!pAlbum)
        return;
    // Linear search over the data rows; an album hidden by the filter has no row, so nothing
    // changes.
    for (int nRow = HeaderRows(); nRow < RowCount(); ++nRow)
        if (CellData(nRow, 0) == static_cast<uint32_t>(i)) {
            // The name too: a post's or highlight's album is named only once its page is read.
            PutCellText(nRow, 1, Wx(std::u16string(CutToUnits(pAlbum->strName, kMaxAlbumName))));
            PutCellText(nRow, 2, FormatAlbumCount(pAlbum->nPicCount));
            Refresh();
            return;
        }
}

void CMyGridCtrl::AddAlbumRow(int i)
{
    std::u16string strFile;
    // In preview mode the cover is downloaded on the calling thread before the row is shown; list
    // mode downloads nothing.
    if (m_pWork && m_pWork->m_bPreview.load())
        if (const ST_PERLISTRECORD* pAlbum = m_pWork->m_pAlbumList->GetAlbum(i))
            strFile = FetchAlbumCover(m_pWork->m_strAppDir, i, pAlbum->strCoverUrl, pAlbum->nImage);
    ShowAlbumRow(i, strFile);
}

void CMyGridCtrl::RebuildAlbumRows()
{
    RunRebuild(this, m_fnRunOnUi);
}

// The loop touches the grid and the album list only inside UI steps: a step does nothing once
// the window is gone (the step runner answers false) or the album list was replaced, so a
// conversion thread outliving either never reads freed memory.
void CMyGridCtrl::RunRebuild(CMyGridCtrl* pGrid, UiRunner fnRunOnUi)
{
    // Steps run directly when already on the main thread or when no runner is given.
    const bool bOnUi = wxThread::IsMain() || !fnRunOnUi;
    auto onUi = [&](const std::function<void()>& fn) {
        if (bOnUi) {
            fn();
            return true;
        }
        return fnRunOnUi(fn);
    };
    // The generation, app folder and mode are read once in a UI step, and the thread then works
    // with these copies.
    uint32_t nGeneration = 0;
    std::u16string strAppDir;
    bool bPreview = false;
    if (!onUi([&] {
            nGeneration = pGrid->m_nGeneration.load();
            if (pGrid->m_pWork) {
                strAppDir = pGrid->m_pWork->m_strAppDir;
                bPreview = pGrid->m_pWork->m_bPreview.load();
            }
        }))
        return;
    auto current = [&] { return pGrid->m_pWork && pGrid->m_nGeneration.load() == nGeneration; };

    for (int i = 0;; ++i) {
        bool bHave = false;
        std::u16string strCover;
        int nImage = -1;
        if (!onUi([&] {
                // A m_byConvertState of 2 ends the walk like the end of the list, so the final
                // step still runs.
                if (!current() || pGrid->m_byConvertState.load() == 2)
                    return;
                if (const ST_PERLISTRECORD* p = pGrid->m_pWork->m_pAlbumList->GetAlbum(i)) {
                    bHave = true;
                    strCover = p->strCoverUrl;
                    nImage = p->nImage;
                }
            }))
            return;
        if (!bHave)
            break;
        // The cover download runs outside any UI step, so the UI thread never waits on the
        // network.
        const std::u16string strFile =
            bPreview ? FetchAlbumCover(strAppDir, i, strCover, nImage) : std::u16string();
        bool bShown = false;
        if (!onUi([&] {
                if (!current())
                    return;
                pGrid->ShowAlbumRow(i, strFile);
                // Every tenth album (0, 10, 20, ...) refits row heights and repaints, so rows
                // appear during a long walk.
                if (i % 10 == 0) {
                    pGrid->FitRowHeights();
                    pGrid->Refresh();
                }
                bShown = true;
            }))
            return;
        // Not shown means the window's work state or generation changed between steps; the walk
        // ends and the final step still runs.
        if (!bShown)
            break;
    }
    // Also clears the filter and sets m_byConvertState back to 0; a step that found the window
    // gone returned earlier and skips this.
    onUi([&] {
        pGrid->FitRowHeights();
        pGrid->Refresh();
        pGrid->m_strFilter.clear();
        pGrid->m_byConvertState = 0;
    });
}

bool CMyGridCtrl::StartPreviewConversion()
{
    try {
        // The thread gets the grid pointer and its own copy of the runner, so it never reads
        // m_fnRunOnUi through the grid.
        std::thread([pGrid = this, fn = m_fnRunOnUi] { RunRebuild(pGrid, fn); }).detach();
        return true;
    } catch (const std::system_error&) {
        // No thread could be started: the state goes back to 0 and the caller gets false.
        m_byConvertState = 0;
        return false;
    }
}
