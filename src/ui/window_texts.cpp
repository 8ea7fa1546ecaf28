// Applies language file texts to windows by control name.
#include "ui/window_texts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QAbstractButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QHeaderView>
#include <QRegularExpression>

#include "localisation/language.h"

namespace folidex {

namespace {

// Each entry pairs a key with the English text that ApplyWindowTexts passes to the language lookup
// as its fallback. The key is a control's object name followed by a suffix such as Caption, Hint
// or Title, which ApplyWindowText uses to choose what to set. The bare key "Caption" sets this
// window's own title instead of a control's text.
const std::vector<TWindowText> kPrintOptions = {
    {"Caption", "Options"},
    {"BtnCancelCaption", "&Cancel"},
    {"BtnOkCaption", "&Ok"},
    {"GroupBox1Caption", "Show"},
    {"GroupBox2Caption", "Labelling Style"},
    {"GroupBox3Caption", "Color and Font Style"},
    {"Label1Caption", "Columns:"},
    {"Label11Caption", "My CD"},
    {"Label12Caption", "Size: xxxMB"},
    {"Label2Caption", "Space [%]:"},
    {"Label3Caption", "Click a Text to change the Font.."},
    {"Label4Caption", "Headlines"},
    {"Label5Caption", "Text"},
    {"ViewDateCaption", "Date"},
    {"ViewSizeCaption", "Size"},
    {"ViewTimeCaption", "Time"},
    {"SFontDialogTitle", "Font"},
    {"SFontColorCaption", "&Colour..."},
};

// Hints are written "short|long": SplitHint turns "Print|Print the cover." into the tooltip
// "Print" and the status tip "Print the cover.". Keys that start with S and a capital letter, such
// as SSaveDialogFilter, are stored as properties on the window, not applied to a control.
const std::vector<TWindowText> kFormPrintPrev = {
    {"Caption", "Print Preview"},
    {"ToolButton1Hint", "Print|Print the cover."},
    {"ToolButton3Hint", "Printer Settings|Open the printer settings dialog."},
    {"ToolButton4Hint", "Options|Open the Cover options dialog."},
    {"ToolButton5Hint", "Copy|Copy to clipboard."},
    {"ToolButton7Hint", "Save|Save the cover as SVG or PDF (*.svg, *.pdf)."},
    {"ToolButton8Hint", "Exit|Exit this dialog (ALT+F4)."},
    {"SSaveDialogTitle", "Save Cover"},
    {"SSaveDialogFilter", "SVG picture|*.svg|PDF document|*.pdf"},
    {"SPageTooSmall", "The page (%s mm) is smaller than the cover (271 x 120 mm)!"},
    {"SPrintFailed", "The cover could not be printed."},
};

// This table has no bare "Caption" key, so the main window's title is never set from it. Keys such
// as ListView1ColumnsItems[2]Caption go to column 2 of the header of the tree view named
// ListView1. StatusBarPanelsItems[1]Text goes to the label of that exact name. A Caption key and a
// Hint key with the same prefix, such as ToolButton1, both reach the same control.
const std::vector<TWindowText> kMainWindow = {
    {"About1Caption", "&About"},
    {"Create1Caption", "&Create"},
    {"Datei1Caption", "&File"},
    {"Delete1Caption", "&Delete"},
    {"Delete3Caption", "Delete"},
    {"Edit1Caption", "&Edit"},
    {"Edit2Caption", "&Edit"},
    {"Edit3Caption", "Edit"},
    {"EditPathHint", "Path|The folder to catalogue."},
    {"Exit2Caption", "E&xit"},
    {"Help2Caption", "&Help"},
    {"Info2Caption", "&Help"},
    {"ListView1ColumnsItems[0]Caption", "Name"},
    {"ListView1ColumnsItems[1]Caption", "Size"},
    {"ListView1ColumnsItems[2]Caption", "Date"},
    {"ListView1ColumnsItems[3]Caption", "Description"},
    {"ListView1ColumnsItems[4]Caption", "Info"},
    {"ListView1Hint", "|Doubleclick to edit an entry."},
    {"LoadDialogFilter", "Folidex-Files|*.fdx"},
    {"LoadDialogTitle", "Load File"},
    {"New2Caption", "&New"},
    {"Open2Caption", "&Open..."},
    {"Options1Caption", "&Options"},
    {"Print2Caption", "&Print+Preview..."},
    {"Run1Caption", "&Run"},
    {"Save2Caption", "&Save"},
    {"Saveas2Caption", "Save &As..."},
    {"SaveDialogFilter", "HTML-File|*.htm;*.html|Text|*.txt|Files BBS|*.bbs|Folidex-File|*.fdx"},
    {"SaveDialogTitle", "Save File"},
    {"StatusBarPanelsItems[1]Text", "Ok"},
    {"lblInfoCaption", "Move the mouse over a button to get a short help."},
    {"Stop2Caption", "&Stop"},
    {"ToolButton1Caption", "Run"},
    {"ToolButton1Hint", "Run|Start the process (ALT+C R)."},
    {"ToolButton12Caption", "Print"},
    {"ToolButton12Hint", "Print|Print a CD cover with preview (CTRL+P)."},
    {"ToolButton14Caption", "Options"},
    {"ToolButton14Hint", "Options|Change the options (F6)."},
    {"ToolButton16Caption", "About"},
    {"ToolButton16Hint", "About|Information about this program."},
    {"ToolButton17Caption", "Help"},
    {"ToolButton17Hint", "Help|Show the help pages (F1)."},
    {"ToolButton18Caption", "Exit"},
    {"ToolButton18Hint", "Exit|Close the program (ALT+F4)."},
    {"ToolButton2Caption", "Stop"},
    {"ToolButton2Hint", "Stop|Stop the process (ESC)."},
    {"ToolButton4Caption", "Browse"},
    {"ToolButton4Hint", "Browse|Choose the folder to catalogue (F5)."},
    {"ToolButton6Caption", "Open"},
    {"ToolButton6Hint", "Open|Load a catalogue file (CTRL+O)."},
    {"ToolButton7Caption", "Save"},
    {"ToolButton7Hint", "Save|Save the catalogue (CTRL+S)."},
    {"ToolButton9Caption", "Delete"},
    {"ToolButton9Hint", "Delete|Remove the selected entries from the catalogue (DEL)."},
    {"UserMenu1Caption", "&UserMenu"},
    {"Webpage1Caption", "&Webpage"},
    {"TabSheet1Caption", "Files"},
    {"TabSheet2Caption", "Preview"},
    {"btnGoBackHint", "Back|Go back one page."},
    {"btnGoForwardHint", "Forward|Go forward one page."},
    {"ToolbarButton974Hint", "Stop|Stop loading the page."},
    {"ToolbarButton975Hint", "Reload|Create the preview again and reload it."},
    {"ToolbarButton976Hint", "External preview|Show the index in the web browser (F12)."},
    {"HTMLPreviewCaption", "&HTML Preview"},
    {"Toolbar971Caption", "Toolbar"},
    {"SScanStopped", "(stopped: incomplete)"},
    {"SearchFieldHint", "Search|Search every catalogue of the library: words, *.mp3, size>10M, date<2020-01-01, ext:pdf, in:headline (CTRL+F)."},
    {"UpdateIndexCaption", "&Update Index"},
    {"UpdateIndexHint", "Update index|Read the catalogues of the library folders into the search index."},
    {"LibraryResultsColumnsItems[0]Caption", "Catalogue"},
    {"LibraryResultsColumnsItems[1]Caption", "Path"},
    {"LibraryResultsColumnsItems[2]Caption", "Size"},
    {"LibraryResultsColumnsItems[3]Caption", "Date"},
    {"LibraryResultsColumnsItems[4]Caption", "Description"},
    {"LibraryResultsHint", "|Doubleclick or Enter opens the catalogue at the entry; ESC ends the search."},
    {"SSearchPlaceholder", "Search all catalogues (Ctrl+F)"},
    {"SSearchFound", "%s entries found."},
    {"SSearchMore", "The first %s entries are shown; narrow the search to see the rest."},
    {"SSearchNothing", "Nothing found."},
    {"SSearchNoIndex", "The library has no index yet: Update Index reads the catalogues saved in %s."},
    {"SSearchEmptyLibrary", "The index holds no catalogues: save catalogues into %s, then update the index."},
    {"SSearchEntryGone", "%s is no longer in its catalogue: update the index."},
};

// In cbAutoCloseHint the "\\n" is a backslash followed by n, not a line feed; HasLineBreaks sends
// that key through ConvertLineBreaks. SProgressStop and SProgressClose become window properties,
// which WindowMessage reads back.
const std::vector<TWindowText> kStatus = {
    {"Caption", "Progress"},
    {"gbTextStatusCaption", "Current Directory - Current Item - Last Error"},
    {"lblCurrentDirectoryHint", "Current directory"},
    {"lblCurrentFileHint", "Current file"},
    {"lblLastErrorHint", "Last Error"},
    {"StatusBarHint", "Number of found directories, files, bytes and the elapsed time"},
    {"StatusBarPanelsItems[0]Text", "Dirs"},
    {"StatusBarPanelsItems[1]Text", "Files"},
    {"StatusBarPanelsItems[2]Text", "Bytes"},
    {"StatusBarPanelsItems[3]Text", "Time"},
    {"cbAutoCloseCaption", "Auto close"},
    {"cbAutoCloseHint", "Close this window automatically\\non finishing the search"},
    {"lblActionHint", "What is being done"},
    {"SProgressStop", "Stop"},
    {"SProgressClose", "Close"},
};

// WindowTextSection looks these keys up in the FormOptions section of the language file, not in
// FormInfo. The memo's text keeps its two %s placeholders; the LinesText branch also stores it in
// the memo's "linesText" property.
const std::vector<TWindowText> kInfo = {
    {"FormInfoButton1Caption", "&Close"},
    {"FormInfoMemo1LinesText",
     "Folidex\\nA directory cataloguer: catalogues of folders and CDs as HTML pages.\\n\\n"
     "E-mail: %s\\nHomepage: %s"},
};

// Texts of the folder browser; the two Hint keys give both a tooltip and a status tip through
// SetHint.
const std::vector<TWindowText> kBrowse = {
    {"Caption", "Browse for Folder"},
    {"OpenButtonCaption", "&Open"},
    {"CancelButtonCaption", "&Close"},
    {"RemoveButtonCaption", "&Remove"},
    {"HistoryListHint", "History|Folders opened before."},
    {"PlacesListHint", "Places|Your home folder and the mounted volumes."},
};

// Texts of the entry editor; SRemoveID3 and the two SNoWriteBack keys are stored as window
// properties for WindowMessage.
const std::vector<TWindowText> kFormHeadline = {
    {"Caption", "Edit Entry"},
    {"lblPicFilenameCaption", "Filename"},
    {"lblPicResolutionCaption", "Resolution"},
    {"lblPicColorDepthCaption", "Color-Depth"},
    {"lblPicTypeCaption", "Typ"},
    {"lblPicCommentCaption", "Comment"},
    {"lblPicNoteCaption", "The file descriptions are stored in a file called 'descript.ion'."},
    {"PicSaveCaption", "&Save"},
    {"lblMP3FilenameCaption", "Filename"},
    {"lblMP3SongNameCaption", "SongName"},
    {"lblMP3ArtistCaption", "Artist"},
    {"lblMP3AlbumCaption", "Album"},
    {"lblMP3YearCaption", "Year"},
    {"lblMP3CommentCaption", "Comment"},
    {"lblMP3GenreCaption", "Genre"},
    {"lblMP3FormatCaption", "Format"},
    {"lblMP3DurationCaption", "Duration"},
    {"lblMP3SizeCaption", "Size"},
    {"lblMP3SampleRateCaption", "Sample Rate"},
    {"MP3CopyrightCaption", "Copyright"},
    {"MP3OriginalCaption", "Original"},
    {"MP3SaveCaption", "&Save ID3"},
    {"MP3RemoveCaption", "&Remove ID3"},
    {"lblDescriptionCaption", "Description"},
    {"lblLinksCaption", "Links"},
    {"lblLinksHintCaption", "Only one link per line."},
    {"LinksClearCaption", "&Clear"},
    {"GeneralSaveCaption", "&Save"},
    {"lblPrevNextCaption", "next/prev. File"},
    {"OkButtonCaption", "&Ok"},
    {"CancelButtonCaption", "&Cancel"},
    {"SRemoveID3", "Remove the ID3 tag from this file?"},
    {"SNoWriteBackForeign",
     "This catalogue was made on another system: its files cannot be changed from here."},
    {"SNoWriteBackMissing",
     "The folder of this entry cannot be found (is the medium inserted?): changes cannot be saved."},
};

// Two of these texts carry a %s placeholder, so they are S-prefixed and stored as properties; a
// filled-in value is never assigned directly here.
const std::vector<TWindowText> kMessages = {
    {"Caption", "Messages"},
    {"lbMessagesHint", "Messages|The warnings and errors of the last operation."},
    {"btnCopyCaption", "&Copy"},
    {"btnCopyHint", "Copy|Copy every message to the clipboard."},
    {"btnCloseCaption", "&Close"},
    {"SMessageCount", "Messages: %s"},
    {"SMessagesListed", "(the first %s listed)"},
};

// The notice of a newer program version.
const std::vector<TWindowText> kUpdate = {
    {"Caption", "New Program Version available"},
    {"lblVersionCaption", "Folidex %s available!"},
    {"btnVisitCaption", "&Visit Homepage"},
    {"btnOKCaption", "&Ok"},
    {"cbNoUpdateInfoCaption", "Don't show me this message again"},
};

// The options dialog; the title is the key FormOptionsCaption.
const std::vector<TWindowText> kFormOptions = {
    {"FormOptionsCaption", "Options"},
    {"BtnCancelCaption", "&Cancel"},
    {"BtnLinksDefaultCaption", "&Default"},
    {"BtnLinksDefaultHint", "Default|Set the default link patterns."},
    {"BtnOkCaption", "&Ok"},
    {"BtnOptionsHelpCaption", "&Help"},
    {"BtnRegister1Caption", "&Register Folidex Document"},
    {"BtnRegister1Hint", "Register|Open catalogue files (*.fdx) with Folidex by a double click."},
    {"BtnSearchDefaultCaption", "&Default"},
    {"BtnSearchDefaultHint", "Default|Set the default search options."},
    {"BtnUnRegister1Caption", "&Unregister Folidex Document"},
    {"BtnUnRegister1Hint", "Unregister|Remove the file type of catalogue files."},
    {"Button1Caption", "&Save"},
    {"Button1Hint", "Save|Store the options under the chosen set."},
    {"Button2Caption", "Save&As"},
    {"Button2Hint", "Save as|Store the options as a new set."},
    {"Button3Caption", "&Delete"},
    {"Button3Hint", "Delete|Delete the chosen set."},
    {"CheckBox1Caption", "Search &only Directories"},
    {"CheckBox1Hint", "Only directories|List directories only, no files."},
    {"CheckBox10Caption", "Progressive encoding"},
    {"CheckBox10Hint", "Progressive|JPEG thumbnails are written progressive."},
    {"CheckBox11Caption", "Grayscale palette"},
    {"CheckBox11Hint", "Grayscale|JPEG pictures are read and written in grey."},
    {"CheckBox12Caption", "Interlaced"},
    {"CheckBox12Hint", "Interlaced|GIF thumbnails are written interlaced."},
    {"CheckBox13Caption", "Transparent"},
    {"CheckBox14Caption", "Use upper left corner"},
    {"CheckBox14Hint", "Upper left corner|The colour of the upper left pixel is transparent."},
    {"CheckBox2Caption", "Remove blank lines"},
    {"CheckBox3Hint", "File name|Read the description from a file named after the entry."},
    {"CheckBox5Caption", "Replace ANSI characters"},
    {"CheckBox5Hint", "Replace|Replace graphics characters in descriptions."},
    {"CheckBox6Caption", "Delete ANSI characters"},
    {"CheckBox6Hint", "Delete|Delete graphics characters in descriptions."},
    {"CheckBox7Caption", "&Autosave options"},
    {"CheckBox7Hint", "Autosave|Store the options of the set at exit and on OK."},
    {"lblAutosaveCaption", "Autosave:"},
    {"CheckBox8Caption", "OEM (DOS) conversation"},
    {"CheckBox8Hint", "OEM|Description files are in the DOS character set."},
    {"CheckBox9Caption", "Set \"hidden\" attribute"},
    {"CheckBox9Hint", "Hidden|Description files that are written get the hidden attribute."},
    {"CheckBoxSearchCaption", "&Search for description"},
    {"CheckBoxSearchHint", "Description|Search the description files."},
    {"ComboBox1Hint", "Performance|How JPEG pictures are decoded."},
    {"ComboBox4Hint", "Set|Choose an option set."},
    {"Descript2Caption", "filename."},
    {"Edit1Hint", "ARJ|Path of the ARJ program."},
    {"Edit2Hint", "Extension|Extension of the archives the archiver handles."},
    {"Edit3Hint", "Archiver|Path of the archiver."},
    {"Edit4Hint", "Parameters|Parameters with which the archiver extracts files."},
    {"Edit6Hint", "Character|Type the replacement character."},
    {"Edit7Hint", "Transparent color|The transparent colour as a number."},
    {"Edit9Hint", "Browser|Path of the web browser."},
    {"EditCompressionHint", "Quality|Quality of JPEG thumbnails (0 to 100)."},
    {"EditExtensionHint", "Extension|Extension of the description files named after entries."},
    {"EditHeadLineHint", "Headline|Headline of the HTML index."},
    {"EditLevelHint", "Depth|How many directory levels are read."},
    {"GeneralCaption", "General"},
    {"GroupBox1Caption", "Compression Tools"},
    {"GroupBox12Caption", "GIF Options"},
    {"lblHeadlineCaption", "Headline:"},
    {"GroupBox3Caption", "descript.ion/files.bbs"},
    {"GroupBox5Caption", "Exclude"},
    {"GroupBox6Caption", "Links"},
    {"GroupBox7Caption", "Description"},
    {"GroupBox8Caption", "ANSI Graphics"},
    {"GroupBox9Caption", "HTML File Creation"},
    {"GroupBox16Caption", "Ini settings"},
    {"Label51Caption", "Files:"},
    {"Label52Caption", "Directories:"},
    {"EditThumbnailPathHint", "Thumbnail path|Folder of the thumbnails, relative to the HTML files."},
    {"EditThumbnailPrefixHint", "Prefix|Prefix of every thumbnail's file name."},
    {"HTMLEditHint", "Template|The text of the chosen template."},
    {"Label1Caption", "Wildcard:"},
    {"Label10Caption", "Searching depth"},
    {"Label11Caption", "Files smaller than:"},
    {"Label14Caption", "KB"},
    {"Label19Caption", "#46d"},
    {"Label19Hint", "Code|The code of the replacement character."},
    {"Label2Caption", "Please note that zip-support is internal!"},
    {"Label2Hint", "ZIP|ZIP archives need no program."},
    {"Label21Caption", "5"},
    {"Label21Hint", "Letters|Lines with this many letters or fewer are removed."},
    {"Label25Caption", "letters"},
    {"Label26Caption", "Search for the following files:"},
    {"Label28Caption", "The links are only visible in the HTML file."},
    {"Label34Caption", "BorderWidth"},
    {"Label35Caption", "Compression quality"},
    {"Label36Caption", "Performance"},
    {"Label38Caption", "Transparent color (palette index):"},
    {"Label4Caption", "Archiver:"},
    {"Label40Caption", "Layout:"},
    {"Label42Caption", "Layout:"},
    {"Label46Caption", "Entries per page:"},
    {"Label47Caption", "HTML code for previous/next page:"},
    {"Label48Caption", "Root level layout"},
    {"Label49Caption", "Layout for other entries"},
    {"Label5Caption", "Extension:"},
    {"Label50Caption", "Layout"},
    {"Label6Caption", "Params:"},
    {"Label7Caption", "The archiver must close itself after running."},
    {"Label8Caption", "ARJ:"},
    {"LayoutListHint", "Layout|Choose the template to view."},
    {"Memo1Hint", "Wildcards|One file pattern per line."},
    {"Memo2Hint", "Links|One link pattern per line."},
    {"Memo3Hint", "Description files|One description file per line."},
    {"OpenDialog1Title", "Open"},
    {"PaintBox2Hint", "Preview|How a thumbnail looks."},
    {"RadioButton1Caption", "Create one HTML file"},
    {"RadioButton1Hint", "One file|The whole catalogue in one HTML file."},
    {"RadioButton2Caption", "Limit entries per page"},
    {"RadioButton3Caption", "Create one file for each directory."},
    {"RadioButton4Caption", "Default system browser"},
    {"RadioButton4Hint", "Default browser|Show the preview in the system's browser."},
    {"RadioButton5Caption", "Another browser"},
    {"RadioButton5Hint", "Another browser|Show the preview in the browser named below."},
    {"RemoveNoLetterCaption", "Remove with less than"},
    {"RemoveNoLetterHint", "Remove lines|Remove description lines with few letters."},
    {"TabSheet1Caption", "General"},
    {"TabSheet2Caption", "UserMenu"},
    {"TabSheet3Caption", "Files"},
    {"TabSheet4Caption", "Search I"},
    {"TabSheet5Caption", "Search II"},
    {"TabSheet6Caption", "HTML I"},
    {"TabSheet9Caption", "HTML II"},
    {"TabSheet7Caption", "Image I"},
    {"TabSheet8Caption", "Image II"},
    {"TrackBar1Hint", "Width|Width of the thumbnails."},
    {"TrackBar2Hint", "Height|Height of the thumbnails."},
    {"TrackBar3Hint", "Border|Width of the thumbnail border."},
    {"UpDown1Hint", "Depth|How many directory levels are read."},
    {"UpDown3Hint", "Code|Choose the replacement character by its code."},
    {"UpDown4Hint", "Entries|Entries per page."},
    {"cbLoggingCaption", "Log Warnings and &Errors to file"},
    {"lblLoggingCaption", "Logging:"},
    {"lblLoggingHint", "Logging|The error log errors.txt in the program folder."},
    {"Label17Caption", "Editor"},
    {"edHTMLEditorHint", "Editor|The program in which templates are edited."},
    {"btnEditTamplateCaption", "&Edit"},
    {"Shape1Hint", "Background color|Click to choose the background colour."},
    {"CheckBox16Caption", "Show border"},
    {"CheckBox17Caption", "Background"},
    {"GroupBox14Caption", "Save Options"},
    {"Label13Caption", "replace with:"},
    {"Label9Caption", "One pattern per line, for example *.txt."},
    {"Label15Caption", "Only one pattern per line is allowed. *.htm also adds *.html."},
    {"CheckBox4Caption", "Count excluded files"},
    {"CheckBox15Caption", "Save separate HTML files"},
    {"CheckBox15Hint", "Separate files|Save separate HTML files."},
    {"GroupBox10Caption", "Misc"},
    {"GroupBox11Caption", "JPEG Options"},
    {"Label3Caption", "Path for thumbnails:"},
    {"Label16Caption", "Thumbnail prefix:"},
    {"ComboBox1Items[0]", "Best Quality"},
    {"ComboBox1Items[1]", "Best Speed"},
    {"GroupBox10Hint", "Misc|Thumbnail folder and prefix."},
    {"cbDir2HeadCaption", "&Set to directory"},
    {"cbDir2HeadHint", "Directory name|After a scan the headline becomes the directory's name."},
    {"ComboBoxSizeFormatHint", "Size format|How sizes are shown."},
    {"cbLoggingHint", "Logging|Append warnings and errors to errors.txt."},
    {"CheckBox16Hint", "Border|Draw a border around thumbnails."},
    {"CheckBox17Hint", "Background|Fill the thumbnail with the background colour."},
    {"GroupBox14Hint", "Save options|Options of saving."},
    {"CheckBox4Hint", "Count|Count the excluded files."},
    {"Descript2Hint", "File name|The entry's name with this extension."},
    {"cbLayoutOneFileHint", "Layout|Template of the one-file mode."},
    {"cbLayoutLimPerFileHint", "Layout|Template of the limited-entries mode."},
    {"Edit8Hint", "Entries|Entries per page."},
    {"Edit10Hint", "Previous|HTML of the link to the previous page."},
    {"Edit11Hint", "Separator|HTML between the two links."},
    {"Edit12Hint", "Next|HTML of the link to the next page."},
    {"ComboBox5Hint", "Root layout|Template of the root directory's page."},
    {"ComboBox6Hint", "Other layout|Template of every other directory's page."},
    {"btnEditTamplateHint", "Edit|Open the template in the editor."},
    {"CheckBox13Hint", "Transparent|GIF thumbnails get a transparent colour."},
    {"RadioButton2Hint", "Limited|A number of entries per HTML file, joined by links."},
    {"RadioButton3Hint", "Per directory|One HTML file for each directory."},
    {"gbThumbnailCaption", "Thumbnail Settings"},
    {"gbThumbnailHint", "Thumbnails|How thumbnails are drawn."},
    {"lblBGColorCaption", "Background Color"},
    {"lblBGColorHint", "Background color|The colour of the thumbnail's background."},
    {"lblResamplingHint", "Resampling|How pictures are scaled down."},
    {"lblResamplingCaption", "Resampling"},
    {"cbResamplingHint", "Resampling|Best quality or best speed."},
    {"lblThumbSizeHint", "Size|Width and height of the thumbnails."},
    {"lblThumbSizeCaption", "Thumbnail Size"},
    {"Label34Hint", "Border width|Width of the border in pixels."},
    {"cbResamplingItemsStrings[0]", "Best Quality"},
    {"cbResamplingItemsStrings[1]", "Best speed"},
    {"TabSheet10Caption", "Others"},
    {"btnShowLogCaption", "Show the log file"},
    {"btnShowLogHint", "Log file|Open the error log errors.txt."},
    {"lblSizeFormatCaption", "Size format:"},
    {"CheckBoxLanguageCaption", "Auto"},
    {"gbItemOrderCaption", "Item Order"},
    {"gbItemOrderHint", "Item order|The order of the entries of each directory."},
    {"lblItemOrderCaption", "How to order items:"},
    {"cbItemOrderItems[0]", "Names ascending"},
    {"cbItemOrderItems[1]", "Names descending"},
    {"cbItemOrderItems[2]", "Size ascending"},
    {"cbItemOrderItems[3]", "Size descending"},
    {"cbItemOrderItems[4]", "Date ascending"},
    {"cbItemOrderItems[5]", "Date descending"},
    {"cbItemOrderItems[6]", "Default"},
    {"gbCheckUpdateCaption", "ProgramUpdates"},
    {"gbCheckUpdateHint", "Updates|Whether the program looks for a newer version."},
    {"cbCheckUpdateCaption", "Check for program update"},
    {"lblCheckUpdate1Caption", "At start the program can ask its homepage"},
    {"lblCheckUpdate2Caption", "whether a newer version exists."},
    {"gbConvertSpacesCaption", "Hyperlinks"},
    {"lblConvertSpacesCaption", "Some browsers need blanks in links written as \"%20\"."},
    {"cbConvertSpacesCaption", "Convert spaces to \"%20\""},
    {"cbZoomImageCaption", "Zoom to fit"},
    {"cbZoomImageHint", "Zoom|Enlarge small pictures to the thumbnail size."},
    {"cbShortNamesCaption", "Create short filenames"},
    {"cbShortNamesHint", "Short names|Pages get short numbered names."},
    {"gbSavingThumbsCaption", "File format for Thumbnails"},
    {"gbSavingThumbsHint", "File format|The formats thumbnails are saved in."},
    {"lblSavePalImagesAsCaption", "Palette Images:"},
    {"lblSaveHCImagesAsCaption", "High Color Images:"},
    {"lblSearchDescrCaption", "File information:"},
    {"cbSearchDescrCaption", "Search for file information"},
    {"cbSearchDescrHint", "File information|Read pictures, MP3 files, web pages and archives for information."},
    {"lblIniNoteCaption", "Do not use blanks in names of sets that are used from the command line."},
    {"gbRegisterCaption", "Registration"},
    {"gbLanguageCaption", "Language"},
    {"cbLanguageHint", "Language|The language of the program."},
    {"gbBrowserCaption", "HTML browser"},
    {"lblBrowserCaption", "Browser:"},
    {"SBrowseARJ", "Browse for ARJ"},
    {"SBrowseARJFilter", "ARJ|arj"},
    {"SBrowseUserArchiver", "Browse for User-Archiver"},
    {"SBrowseHTMLEditor", "Browse for HTML-Editor"},
    {"SBrowseBrowser", "HTML-Browse"},
    {"SBrowseProgramFilter", "Programs|*"},
    {"SRegistered", "Catalogue files (*.fdx) now open with Folidex."},
    {"SRegisteredPending", "Catalogue files (*.fdx) are registered; the desktop takes this up once it has updated its file types."},
    {"SUnregistered", "The file type of catalogue files was removed."},
    {"SInvalidSetName", "The name %s cannot be used for a set."},
    {"SNoLanguageFile", "(built-in English)"},
};

// The result for a section with no table. WindowTextKeys returns a reference, so this empty vector
// needs static storage, just like the filled tables.
const std::vector<TWindowText> kNone;

// Texts that pass through the line-break conversion before use.
bool HasLineBreaks(const std::string& key) {
  // Only these two keys are converted; any other text keeps a "\\n" as the two literal characters.
  return key == "cbAutoCloseHint" || key == "FormInfoMemo1LinesText";
}

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The window is checked first because findChild searches only descendants. For example,
// FormOptionsCaption looks for "FormOptions", which matches the options dialog itself. Otherwise
// this returns the first descendant with that name, or nullptr.
QObject* FindControl(QWidget& window, const QString& name) {
  if (window.objectName() == name) return &window;
  return window.findChild<QObject*>(name);
}

// Sets the visible text of the control that a Caption key names; returns false for a type it
// cannot handle. The order of the casts matters: QMenu and QToolBar are widgets too, but must get
// a title, not go to the generic widget branch.
bool SetCaption(QObject* o, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(o)) { a->setText(text); return true; }
  // A submenu's text in its parent menu is its title.
  if (auto* m = qobject_cast<QMenu*>(o)) { m->setTitle(text); return true; }
  if (auto* b = qobject_cast<QAbstractButton*>(o)) { b->setText(text); return true; }
  if (auto* l = qobject_cast<QLabel*>(o)) { l->setText(text); return true; }
  if (auto* g = qobject_cast<QGroupBox*>(o)) { g->setTitle(text); return true; }
  // A toolbar's window title is its name in the context menu that lists toolbars.
  if (auto* t = qobject_cast<QToolBar*>(o)) { t->setWindowTitle(text); return true; }
  if (auto* w = qobject_cast<QWidget*>(o)) {
    // A window named by its own name (the options dialog): its title.
    if (w->isWindow()) {
      w->setWindowTitle(text);
      return true;
    }
    // A page of a tab control: the tab's text.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
        // indexOf finds only a direct page; a control nested deeper inside a page gives -1. The
        // break then stops the search at that nearest tab widget, and the function returns false.
        int i = tabs->indexOf(w);
        if (i >= 0) { tabs->setTabText(i, text); return true; }
        break;
      }
    }
  }
  return false;
}

// Puts the part before the first bar in the tooltip and the rest in the status tip. With no bar
// both get the whole text; "|Doubleclick to edit an entry." gives an empty tooltip. Only actions
// and widgets are accepted.
bool SetHint(QObject* o, const std::string& hint) {
  auto [shortPart, longPart] = SplitHint(hint);
  if (auto* a = qobject_cast<QAction*>(o)) {
    a->setToolTip(Q(shortPart));
    a->setStatusTip(Q(longPart));
    return true;
  }
  if (auto* w = qobject_cast<QWidget*>(o)) {
    w->setToolTip(Q(shortPart));
    w->setStatusTip(Q(longPart));
    return true;
  }
  return false;
}

}  // namespace

// Maps a window's section name to its key table; an unknown name yields kNone, so ApplyWindowTexts
// applies no texts there but still sets the font.
const std::vector<TWindowText>& WindowTextKeys(const std::string& section) {
  if (section == "MainWindow") return kMainWindow;
  if (section == "fmStatus") return kStatus;
  if (section == "FormInfo") return kInfo;
  if (section == "Browse") return kBrowse;
  if (section == "FormHeadline") return kFormHeadline;
  if (section == "fmMessages") return kMessages;
  if (section == "fmUpdate") return kUpdate;
  if (section == "PrintOptions") return kPrintOptions;
  if (section == "FormPrintPrev") return kFormPrintPrev;
  if (section == "FormOptions") return kFormOptions;
  return kNone;
}

// Only FormInfo is redirected: its texts are read from the FormOptions section of the language
// file; every other section name is used as given.
std::string WindowTextSection(const std::string& section) {
  return section == "FormInfo" ? "FormOptions" : section;
}

// Splits at the first bar only, so "a|b|c" gives "a" and "b|c". Without a bar both halves are the
// whole hint, and an empty hint gives two empty strings.
std::pair<std::string, std::string> SplitHint(const std::string& hint) {
  size_t bar = hint.find('|');
  if (bar == std::string::npos) return {hint, hint};
  return {hint.substr(0, bar), hint.substr(bar + 1)};
}

// Turns an alternating "description|patterns|description|patterns" string into Qt name filters,
// with semicolons in the patterns turned into spaces. For example,
// "HTML-File|*.htm;*.html|Text|*.txt" gives "HTML-File (*.htm *.html)" and "Text (*.txt)".
std::vector<std::string> DialogFilters(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = filter.find('|', start);
    // The length bar - start takes the text up to the bar. At the last part, npos takes the rest
    // of the string, so an empty filter still gives one empty part.
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<std::string> out;
  // The test i + 1 < size never underflows and drops an unpaired last part. So "A|*.a|B" gives
  // only "A (*.a)", and a single part gives no filters at all.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    out.push_back(parts[i] + " (" + patterns + ")");
  }
  return out;
}

// Chooses what to set from the key's form alone, testing in a fixed order: bare Caption,
// S-properties, list columns, status panels, combo items, then the suffix table. It returns false
// when the named control is missing or has a type the branch does not handle.
bool ApplyWindowText(QWidget& window, const std::string& key, const std::string& text) {
  // The static expressions are compiled once. For "ListView1ColumnsItems[0]Caption", group 1 is
  // "ListView1" and group 2 is "0".
  static const QRegularExpression kColumn(QStringLiteral("^(\\w+)ColumnsItems\\[(\\d+)\\]Caption$"));
  static const QRegularExpression kPanel(QStringLiteral("^(\\w+)PanelsItems\\[(\\d+)\\]Text$"));
  // The optional "Strings" lets both "ComboBox1Items[0]" and "cbResamplingItemsStrings[0]" match.
  // The greedy \w+ backtracks, so the name captured is "cbResampling", not "cbResamplingItems".
  static const QRegularExpression kItem(QStringLiteral("^(\\w+)Items(?:Strings)?\\[(\\d+)\\]$"));
  const QString qkey = Q(key);
  const QString qtext = Q(text);

  // The bare key names no control, so it goes to the window itself.
  if (key == "Caption") {
    window.setWindowTitle(qtext);
    return true;
  }
  // This test must come before the suffix table. Otherwise SSaveDialogFilter would be read as the
  // Filter of a control named "SSaveDialog". Mixed-case keys such as SearchFieldHint or Shape1Hint
  // fail the capital-letter test and go on as normal control keys. The stored property is what
  // WindowMessage returns later.
  if (key.size() > 1 && key[0] == 'S' && std::isupper(static_cast<unsigned char>(key[1]))) {
    window.setProperty(key.c_str(), qtext);
    return true;
  }
  if (auto m = kColumn.match(qkey); m.hasMatch()) {
    auto* view = qobject_cast<QTreeView*>(FindControl(window, m.captured(1)));
    int col = m.captured(2).toInt();
    // The header only renames columns the model already has; a column past the model's count is
    // reported as missed. setHeaderData's own result is returned.
    if (!view || !view->model() || col >= view->model()->columnCount()) return false;
    return view->model()->setHeaderData(col, Qt::Horizontal, qtext);
  }
  // chopped(4) removes the trailing "Text", so "StatusBarPanelsItems[1]Text" looks for a label
  // named "StatusBarPanelsItems[1]".
  if (auto m = kPanel.match(qkey); m.hasMatch()) {
    // Status bar fields are labels named "StatusBarPanelsItems[i]".
    auto* label = qobject_cast<QLabel*>(FindControl(window, qkey.chopped(4)));
    if (!label) return false;
    label->setText(qtext);
    return true;
  }
  if (auto m = kItem.match(qkey); m.hasMatch()) {
    auto* box = qobject_cast<QComboBox*>(FindControl(window, m.captured(1)));
    int i = m.captured(2).toInt();
    // setItemText only renames items that already exist. An index at or past the count, for
    // example cbItemOrderItems[6] with six items, is reported as missed instead of being added.
    if (!box || i >= box->count()) return false;
    box->setItemText(i, qtext);
    return true;
  }
  // The first suffix that ends the key decides the branch. Once a suffix matches, a missing
  // control returns false at once and no later suffix is tried.
  struct Suffix { const char* text; int kind; };
  static const Suffix kSuffixes[] = {{"LinesText", 0}, {"Caption", 1}, {"Hint", 2},
                                     {"Title", 3}, {"Filter", 4}};
  for (const Suffix& s : kSuffixes) {
    const QString suffix = QString::fromLatin1(s.text);
    // A key that is only the suffix, such as "Hint", would name an empty control, so it is
    // skipped.
    if (!qkey.endsWith(suffix) || qkey.size() == suffix.size()) continue;
    // For example, "ToolButton1Hint" becomes "ToolButton1" and "OpenDialog1Title" becomes
    // "OpenDialog1".
    QObject* o = FindControl(window, qkey.chopped(suffix.size()));
    if (!o) return false;
    switch (s.kind) {
      // LinesText fills only a QPlainTextEdit; any other control under that name counts as missed.
      case 0:
        if (auto* e = qobject_cast<QPlainTextEdit*>(o)) {
          // The box's text may hold placeholders its window fills in.
          e->setProperty("linesText", qtext);
          e->setPlainText(qtext);
          return true;
        }
        return false;
      case 1: return SetCaption(o, qtext);
      // The std::string text is passed because SplitHint works on std::string; the two halves are
      // converted separately.
      case 2: return SetHint(o, text);
      case 3:
        // Title and Filter keys are applied only when the named object is a QFileDialog.
        if (auto* d = qobject_cast<QFileDialog*>(o)) { d->setWindowTitle(qtext); return true; }
        return false;
      case 4:
        if (auto* d = qobject_cast<QFileDialog*>(o)) {
          QStringList filters;
          // Each "description (patterns)" string from DialogFilters becomes one entry of the
          // dialog's filter list, in the same order.
          for (const std::string& f : DialogFilters(text)) filters << Q(f);
          d->setNameFilters(filters);
          return true;
        }
        return false;
    }
  }
  return false;
}

// Reads each key of the section's table from the language, falling back to the table's English,
// and applies it with ApplyWindowText. It returns the keys that could not be applied, in table
// order. The font family from the language is set afterwards, even for a section with no table.
std::vector<std::string> ApplyWindowTexts(QWidget& window, const std::string& section,
                                          const TLanguage& language) {
  std::vector<std::string> missed;
  const std::string fileSection = WindowTextSection(section);
  for (const TWindowText& t : WindowTextKeys(section)) {
    // Both the mapped section and the key are passed, with the table's English text as the third
    // argument.
    std::string text = language.Text(fileSection, t.Key, t.English);
    if (HasLineBreaks(t.Key)) {
      // Line feed + carriage return from the file's "\n"; a widget wants one break.
      text = ConvertLineBreaks(text);
      std::string one;
      // Every carriage return is dropped, so a line feed and carriage return pair becomes a single
      // line feed.
      for (char c : text)
        if (c != '\r') one += c;
      text = one;
    }
    // A missed key leaves the control's current text unchanged; the caller gets its name.
    if (!ApplyWindowText(window, t.Key, text)) missed.push_back(t.Key);
  }
  // Only the family changes; the size and style of the window's current font are kept.
  QFont font = window.font();
  font.setFamily(Q(language.Font()));
  window.setFont(font);
  return missed;
}

// Returns the text an S-prefixed key stored on the window, or the given English if
// ApplyWindowTexts never set that property. For example, WindowMessage(w, "SProgressStop", "Stop")
// gives "Stop" when no texts were applied.
std::string WindowMessage(const QWidget& window, const char* key, const char* english) {
  QVariant v = window.property(key);
  return v.isValid() ? v.toString().toStdString() : std::string(english);
}

}  // namespace folidex
