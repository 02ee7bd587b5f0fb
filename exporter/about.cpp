// The About dialog: made from template 105, full screen with the device's Done
// button, and laid out by the portrait or the landscape template as the screen is.
#include "skarn.h"

// Shows a modal dialog from a template resource and rearranges its controls whenever its size
// changes, so a turned screen keeps the same window. The dialog procedure picks one of two
// templates, and ApplyDialogLayout walks that template's raw bytes with TemplateReader, finds each
// live control by its id and gives it the template's place and its text or picture. The two
// templates must therefore use the same ids for the same controls. DialogTemplate serves both
// creation and layout; the bytes it returns belong to the module's resources, so callers free
// nothing.
static const DLGTEMPLATE* DialogTemplate(int templateId, DWORD* size) {
    HRSRC found = FindResourceW(ExporterInstance, MAKEINTRESOURCEW(templateId), RT_DIALOG);
    HGLOBAL loaded = found ? LoadResource(ExporterInstance, found) : nullptr;
    const DLGTEMPLATE* bytes = loaded ? (const DLGTEMPLATE*)LockResource(loaded) : nullptr;
    *size = bytes ? SizeofResource(ExporterInstance, found) : 0;
    return bytes;
}

// Returns only after AboutDialogProc calls EndDialog; without the template nothing is shown.
void ShowAbout(HWND owner) {
    DWORD size;
    const DLGTEMPLATE* about = DialogTemplate(AboutPortrait, &size);
    if (about != nullptr) {
        DialogBoxIndirectParamW(ExporterInstance, about, owner, AboutDialogProc, 0);
    }
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            SHINITDLGINFO init = {};
            init.dwMask = SHIDIM_FLAGS;
            init.hDlg = dialog;
            init.dwFlags =
                SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_EMPTYMENU;
            SHInitDialog(&init);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case WM_SIZE: {
            // A square screen counts as landscape.
            bool landscape = GetSystemMetrics(SM_CYSCREEN) <= GetSystemMetrics(SM_CXSCREEN);
            ApplyDialogLayout(dialog, landscape ? AboutLandscape : AboutPortrait);
            return FALSE;
        }
    }
    return FALSE;
}

namespace {

// Reads a template's 16-bit units without ever passing its end.
struct TemplateReader {
    const BYTE* start;
    const BYTE* at;
    const BYTE* end;
    // Once false it stays false: later reads give 0 and move nothing, so a caller can read several
    // fields and check once.
    bool ok;

    WORD Word() {
        if (!ok || end - at < 2) {
            ok = false;
            return 0;
        }
        WORD value = (WORD)(at[0] | (at[1] << 8));
        at += 2;
        return value;
    }
    DWORD Dword() {
        // The low half is read in a statement of its own because the operands of | have no fixed
        // order of evaluation.
        DWORD low = Word();
        return low | ((DWORD)Word() << 16);
    }
    // A number after the marker 0xFFFF, or a zero-terminated string (TEXT, when
    // given, points at it).
    bool NumberOrText(WORD* number, const WCHAR** text) {
        const BYTE* begin = at;
        WORD first = Word();
        if (first == 0xFFFF) {
            *number = Word();
            *text = nullptr;
            return true;
        }
        // An empty string ends at its first unit; "OK" takes three units, six bytes. When the
        // template ends first, TEXT points at an unterminated string, so check ok before using it.
        for (WORD unit = first; ok && unit != 0;) {
            unit = Word();
        }
        *number = 0;
        *text = (const WCHAR*)begin;
        return false;
    }
    void Skip(size_t bytes) {
        if (!ok || (size_t)(end - at) < bytes) {
            ok = false;
            return;
        }
        at += bytes;
    }
    // Counted from the template's start: at offset 18 it skips 2 bytes, at offset 20 none.
    void AlignToDword() {
        size_t offset = (size_t)(at - start);
        Skip((4 - offset % 4) % 4);
    }
};

}  // namespace

// The numbers by which a dialog template names the predefined control classes.
enum : WORD {
    ButtonClass = 0x80,
    EditClass = 0x81,
    StaticClass = 0x82,
    ListBoxClass = 0x83,
    ScrollBarClass = 0x84,
    ComboBoxClass = 0x85
};

// The predefined class that a template names by text (the resource compiler writes
// some by name), as its number; 0 for any other class.
static WORD ClassNumber(const WCHAR* name) {
    static const struct {
        const WCHAR* name;
        WORD number;
    } Known[] = {{L"Button", ButtonClass},       {L"Edit", EditClass},
                 {L"Static", StaticClass},       {L"ListBox", ListBoxClass},
                 {L"ScrollBar", ScrollBarClass}, {L"ComboBox", ComboBoxClass}};
    for (const auto& known : Known) {
        if (CompareStringOrdinal(name, -1, known.name, -1, TRUE) == CSTR_EQUAL) {
            return known.number;
        }
    }
    // Below every number in the table, so the caller leaves such a control's content alone.
    return 0;
}

// A picture of the item's resource number into CHILD, the old one destroyed.
static bool SetPicture(HWND child, WORD itemClass, DWORD style, WORD number) {
    UINT type;
    // The order matters: 0xE fails this test (0xE & 0x3 is 2) and reaches the bitmap one, while
    // 0xF would pass both and counts as an icon.
    if ((style & 0x3) == 0x3) {
        type = IMAGE_ICON;
    } else if ((style & 0xE) == 0xE) {
        type = IMAGE_BITMAP;
    } else {
        // Neither kind of picture: nothing to set, and no failure.
        return true;
    }
    HANDLE picture = LoadImageW(ExporterInstance, MAKEINTRESOURCEW(number), type, 0, 0,
                                type == IMAGE_ICON ? LR_DEFAULTSIZE : 0);
    if (picture == nullptr) {
        return false;
    }
    UINT message = itemClass == ButtonClass ? BM_SETIMAGE : STM_SETIMAGE;
    HANDLE old = (HANDLE)SendMessageW(child, message, type, (LPARAM)picture);
    // The control hands back its former picture without destroying it; kept, one would be lost at
    // each new layout.
    if (old != nullptr && old != picture) {
        if (type == IMAGE_ICON) {
            DestroyIcon((HICON)old);
        } else {
            DeleteObject(old);
        }
    }
    return true;
}

bool ApplyDialogLayout(HWND dialog, int templateId) {
    DWORD size;
    const DLGTEMPLATE* bytes = DialogTemplate(templateId, &size);
    if (bytes == nullptr) {
        return false;
    }
    TemplateReader in = {(const BYTE*)bytes, (const BYTE*)bytes, (const BYTE*)bytes + size, true};
    DWORD style = in.Dword();
    in.Dword();  // extended style
    WORD items = in.Word();
    in.Skip(8);  // the dialog's own place and size
    WORD number;
    const WCHAR* text;
    in.NumberOrText(&number, &text);  // menu
    in.NumberOrText(&number, &text);  // class
    in.NumberOrText(&number, &text);  // caption
    // The font fields exist only with this style; reading them without it would shift every item
    // after them.
    if (style & DS_SETFONT) {
        in.Word();                        // point size
        in.NumberOrText(&number, &text);  // face name
    }
    // A damaged header ends here, before any control is touched.
    if (!in.ok) {
        return false;
    }

    // Gathers failures without stopping, so one missing control does not keep the others from
    // their places.
    bool laidOut = true;
    int unnamed = 0;
    HDWP batch = BeginDeferWindowPos(items);
    for (WORD i = 0; i < items && in.ok; i++) {
        in.AlignToDword();
        DWORD itemStyle = in.Dword();
        in.Dword();  // extended style
        // Signed: 0xFFFF is -1, a control starting just outside the dialog.
        short x = (short)in.Word(), y = (short)in.Word();
        short cx = (short)in.Word(), cy = (short)in.Word();
        WORD id = in.Word();
        WORD itemClass;
        const WCHAR* className;
        bool classNumbered = in.NumberOrText(&itemClass, &className);
        WORD textNumber;
        const WCHAR* itemText;
        bool textNumbered = in.NumberOrText(&textNumber, &itemText);
        WORD extra = in.Word();
        in.Skip(extra);
        if (!in.ok) {
            break;
        }
        // GetDlgItem finds only the first control of an id, so a second one with 0xFFFF cannot be
        // reached.
        if (id == 0xFFFF && ++unnamed > 1) {
            laidOut = false;
        }
        HWND child = GetDlgItem(dialog, id);
        if (child == nullptr) {
            laidOut = false;
            continue;
        }
        // In dialog units, which MapDialogRect turns into pixels by the dialog's font.
        RECT place = {x, y, x + cx, y + cy};
        if (!MapDialogRect(dialog, &place)) {
            laidOut = false;
        } else if (batch != nullptr) {
            // A null result means the batch is lost: later items still get their text and
            // pictures, but no move.
            batch = DeferWindowPos(batch, child, nullptr, place.left, place.top,
                                   place.right - place.left, place.bottom - place.top,
                                   SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (!classNumbered) {
            itemClass = ClassNumber(className);
        }
        if (itemClass == ButtonClass || itemClass == StaticClass) {
            if (!textNumbered) {
                // The call stands before && so that it runs even after an earlier failure.
                laidOut = SetWindowTextW(child, itemText) && laidOut;
            } else {
                laidOut = SetPicture(child, itemClass, itemStyle, textNumber) && laidOut;
            }
        } else if (itemClass == ListBoxClass || itemClass == ComboBoxClass) {
            UINT get = itemClass == ListBoxClass ? LB_GETCURSEL : CB_GETCURSEL;
            UINT set = itemClass == ListBoxClass ? LB_SETCURSEL : CB_SETCURSEL;
            LRESULT selection = SendMessageW(child, get, 0, 0);
            // Negative means nothing is selected. Otherwise the same choice is set again, which
            // scrolls it into view at the new size.
            if (selection >= 0) {
                SendMessageW(child, set, (WPARAM)selection, 0);
            }
        }
    }
    if (!in.ok) {
        laidOut = false;
    }
    if (batch == nullptr) {
        return false;
    }
    // EndDeferWindowPos comes first, so the gathered moves are made even when some item failed.
    return EndDeferWindowPos(batch) && laidOut;
}
