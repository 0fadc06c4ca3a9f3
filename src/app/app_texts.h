// The fixed user-facing texts of the desktop program, in one place so that
// the windows and their tests share exactly the same wording.
#pragma once

namespace vx::app::texts {

// Application and main window.
inline constexpr const char* kAppTitle = "Vexmora SQL Backup Recovery";
inline constexpr const char* kOrganisation = "Zantrek";
inline constexpr const char* kInstanceLockName = "Vexmora_for_SQL_Backup_Recovery_{4C5991AB-E384-421a-AD8B-DBDC5FEAC073}";
inline constexpr const char* kAlreadyRunning =
    "An instance of the Vexmora SQL Backup Recovery software is already running.";
inline constexpr const char* kCloseQuestion = "Are you sure you want to close this application?";
inline constexpr const char* kStopFirst = "Please stop the current process.";
inline constexpr const char* kNoObjects =
    "No object(s) is found.\r\nEither the database is highly corrupted or you have selected the \r\nwrong SQL version.";
inline constexpr const char* kUserAborted = "User has aborted the process.";
inline constexpr const char* kNoDatabase = "No database is opened.";
inline constexpr const char* kSelectObjects = "Please select object(s) to save.";
inline constexpr const char* kHelpCaption = "Vexmora SQL Backup Recovery Help";
inline constexpr const char* kReading = "Reading %1...";
inline constexpr const char* kOpened = "Opened %1: %2 tables, %3 other objects.";
inline constexpr const char* kShowingTable = "%1: %2";
inline constexpr const char* kSorting = "Sorting %1 by %2...";
inline constexpr const char* kPageSortOnly = "%1 has too many rows to sort whole: the page shown is sorted.";
inline constexpr const char* kConnectFailed =
    "Could not connect to SQL Server at %1, port %2.\r\n\r\nCheck that the server is running and accepts TCP/IP "
    "connections on that port, that no firewall is in the way, that the database exists, and that the user "
    "name and password are right.";
inline constexpr const char* kConnectDetail = "\r\n\r\nThe driver said: %1";
inline constexpr const char* kProcessAborted = "Process aborted.";
inline constexpr const char* kPhaseObjects = "Retrieving database objects";
inline constexpr const char* kPhaseColumns = "Retrieving columns information";
inline constexpr const char* kHomepage = "https://www.zantrek.com/";

// Menu, toolbar and commands.
inline constexpr const char* kMenuFile = "&File";
inline constexpr const char* kMenuTools = "&Tools";
inline constexpr const char* kMenuHelp = "&Help";
inline constexpr const char* kCmdOpen = "&Open Backup... (adds to those open)\tCtrl+O";
inline constexpr const char* kTipOpen = "Opens a further backup beside those already open";
inline constexpr const char* kTipCloseBackup = "Closes the backup of the selected tree item";
inline constexpr const char* kCmdOpenRecent = "Open &Recent";
inline constexpr const char* kCmdClearRecent = "Clear List";
inline constexpr const char* kCmdSave = "&Save...\tCtrl+S";
inline constexpr const char* kCmdCloseBackup = "&Close Backup";
inline constexpr const char* kCmdExit = "E&xit";
inline constexpr const char* kCmdOptions = "Options...";
inline constexpr const char* kCmdHelp = "Vexmora SQL Backup Recovery\tF1";
inline constexpr const char* kCmdHomepage = "Vexmora SQL Backup Recovery Homepage";
inline constexpr const char* kCmdAbout = "&About Vexmora SQL Backup Recovery...";

// Recovery wizard.
inline constexpr const char* kWizardTitle = "SQL Backup Recovery";
inline constexpr const char* kBakLabel = "Select .BAK File:";
inline constexpr const char* kBakTip = "Select .bak file to recover";
inline constexpr const char* kTempLabel = "Select Temp File Path:";
inline constexpr const char* kTempTip = "Select location for temporary file(s)";
inline constexpr const char* kModeGroup = "Select a recovery mode to recover SQL Backup Recovery";
inline constexpr const char* kStandardScan = "Standard Scan (Quick Process, Recommended)";
inline constexpr const char* kAdvancedScan =
    "Advanced Scan (Slow Process but preferred when \"Out of Memory\" message appears)";
inline constexpr const char* kVersionGroup = "Select SQL database version";
inline constexpr const char* kAutoDetect = "Auto detect database version ( uncheck if you want to select manually )";
inline constexpr const char* kManualVersion = "Manually select database version";
inline constexpr const char* kVersion2000 = "SQL Server 2000 database";
inline constexpr const char* kVersion2005 = "SQL Server 2005 database";
inline constexpr const char* kVersion2008 = "SQL Server 2008, 2008 R2 database";
inline constexpr const char* kVersion2012 = "SQL Server 2012, 2014, 2016, 2017, 2019 database";
inline constexpr const char* kVersion2022 = "SQL Server 2022 database";
inline constexpr const char* kVersion2025 = "SQL Server 2025 database";
inline constexpr const char* kBrowseInstruction = "Please click the Browse button and select the SQL Backup file.";
inline constexpr const char* kBakDialogTitle = "Select bak file to recover";
inline constexpr const char* kBakFilter = "SQL Files (*.bak)";
inline constexpr const char* kTempDialogTitle = "Select location for temporary file(s)";
inline constexpr const char* kTempOnCdRom = "Please select an appropriate path for temporary file(s).";
inline constexpr const char* kNotBak = "Please provide a SQL(*.bak) file path";
inline constexpr const char* kCannotOpen = "Cannot open the file :It is being used by another person.";
inline constexpr const char* kTempNetwork = "Network path not allowed.\r\nPlease, provide a valid temp file path.";
inline constexpr const char* kTempInvalid = "Please provide a valid temp file path.";
inline constexpr const char* kTempTooLong = "Temp file path is too long.\r\nPlease provide a valid temp file path.";
inline constexpr const char* kSelectVersion = "Please select a SQL database version.";
inline constexpr const char* kRetrieving = "Please wait while retrieving data...";
inline constexpr const char* kSelectedBak = "Selected (.BAK) File:";
inline constexpr const char* kSelectAtLeastOne = "Please select at least one item to proceed.";
inline constexpr const char* kColumnName = "Backup Name";
inline constexpr const char* kColumnDate = "Backup Date";
inline constexpr const char* kColumnType = "Backup Type";
inline constexpr const char* kSourceSummary = "Source Summary:";

// Object tree.
inline constexpr const char* kTreeCaption = "SQL Database Objects";
inline constexpr const char* kFolderTables = "Tables";
inline constexpr const char* kFolderUserTypes = "User Data Types";
inline constexpr const char* kFolderViews = "Views";
inline constexpr const char* kFolderProcedures = "Stored Procedures";
inline constexpr const char* kFolderDefaults = "Defaults";
inline constexpr const char* kFolderRules = "Rules";
inline constexpr const char* kFolderTriggers = "Triggers";
inline constexpr const char* kFolderFunctions = "Functions";
inline constexpr const char* kFolderSystemTables = "System Tables";
inline constexpr const char* kFolderSystemObjects = "System Objects";
inline constexpr const char* kFilterPlaceholder = "Filter objects (Ctrl+F)";
inline constexpr const char* kFolderPrimaryKeys = "Primary Keys";
inline constexpr const char* kFolderUniqueKeys = "Unique Keys";
inline constexpr const char* kFolderConstraints = "Constraints";
inline constexpr const char* kFolderTableDefaults = "Table Defaults";
inline constexpr const char* kRefresh = "Refresh";

// Record grid and script view.
inline constexpr const char* kScriptCaption = "Object Script";
inline constexpr const char* kPreviousRecords = "Previous Records";
inline constexpr const char* kNextRecords = "Next Records";
inline constexpr const char* kStop = "Stop";
inline constexpr const char* kPage = "Page %1";
inline constexpr const char* kRowsTab = "Rows";
inline constexpr const char* kStructureTab = "Structure";
inline constexpr const char* kRowsOfTotal = "Rows %1 - %2 of %3";
inline constexpr const char* kCopyWithHeadings = "Copy with Headers";
inline constexpr const char* kCopyRows = "Copy";
inline constexpr const char* kCopyCsv = "Copy as CSV";
inline constexpr const char* kSelectAll = "Select All";
inline constexpr const char* kCopyInsert = "Copy as INSERT";
inline constexpr const char* kViewValue = "View Value\u2026";
inline constexpr const char* kExportSelection = "Export Selection\u2026";
inline constexpr const char* kExportTable = "Export Table\u2026";
inline constexpr const char* kExportTableFilter = "CSV (*.csv);;JSON Lines (*.jsonl);;SQLite database (*.sqlite)";
inline constexpr const char* kExportRowsFilter = "CSV (*.csv);;JSON Lines (*.jsonl)";
inline constexpr const char* kExported = "%1: %2 rows written to %3";
inline constexpr const char* kExportFailed = "%1 was not exported whole: %2";
inline constexpr const char* kExporting = "Exporting";
inline constexpr const char* kExportingTable = "Exporting %1 to %2";
inline constexpr const char* kRowsSoFar = "%1 rows written";
inline constexpr const char* kStopExport = "Stop";
inline constexpr const char* kStoppingExport = "Stopping after the current row\u2026";
inline constexpr const char* kExportStopped =
    "%1: stopped after %2 rows. %3 holds those rows, whole; %4 beside it marks it incomplete.";
inline constexpr const char* kExportStoppedUnmarked =
    "%1: stopped after %2 rows. %3 holds those rows, whole, but the mark %4 could not be written.";
inline constexpr const char* kRowsUnread = "The rows could not be read again: %1";
inline constexpr const char* kFilterLabel = "Filter:";
inline constexpr const char* kFilterContains = "contains";
inline constexpr const char* kFilterEquals = "equals";
inline constexpr const char* kRowFilterPlaceholder = "Text to match, Enter applies";
inline constexpr const char* kFilterClear = "Clear Filter";
inline constexpr const char* kFilterActive = "Filtered: %1 rows match";
inline constexpr const char* kFilterPageOnly = "Filtered on this page only (the table is too large): %1 rows match";
inline constexpr const char* kImageCaption = "%1 image, %2 \u00d7 %3 pixels, %4 bytes";
inline constexpr const char* kBinaryCaption = "%1 bytes";
inline constexpr const char* kBinaryShownPart = "%1 bytes (the first %2 shown)";
inline constexpr const char* kTextCaption = "%1 characters";
inline constexpr const char* kHexTab = "Hex";
inline constexpr const char* kLargeBinary = "large binary value (double-click to view)";
inline constexpr const char* kLargeBinarySized = "%1 bytes (double-click to view)";
inline constexpr const char* kImageTab = "Image";

// Script view.
inline constexpr const char* kFindLabel = "Find:";
inline constexpr const char* kFindPlaceholder = "Text to find";
inline constexpr const char* kFindNext = "Next";
inline constexpr const char* kFindPrevious = "Previous";
inline constexpr const char* kNotFound = "Not found";
inline constexpr const char* kSaveScriptAs = "Save As\u2026";
inline constexpr const char* kScriptFileFilter = "SQL scripts (*.sql);;All files (*)";
inline constexpr const char* kCannotWrite = "%1 cannot be written: %2";
inline constexpr const char* kExistsAlready = "it exists already";

// Saving-mode dialog.
inline constexpr const char* kSavingCaption = "Saving Mode";
inline constexpr const char* kSavingInstruction = "Please select the saving mode and click OK button";
inline constexpr const char* kSavingHelpLink = "To know more about this step, please click here";
inline constexpr const char* kServerName = "Server Name";
inline constexpr const char* kDatabaseName = "Database Name";
inline constexpr const char* kUserName = "User Name";
inline constexpr const char* kPassword = "Password";
inline constexpr const char* kModeServer = "SQL Server";
inline constexpr const char* kModeBatch = "Batch File";
inline constexpr const char* kServerAuth = "Server Authentication";
inline constexpr const char* kWindowsAuth = "Windows Authentication";
inline constexpr const char* kSavingFolder = "Saving Folder";
inline constexpr const char* kBrowse = "&Browse";
inline constexpr const char* kSaveDialogTitle = "Select location to save recovered file(s)";
inline constexpr const char* kSaveOnCdRom = "Please, select an appropriate path for saving the repaired file(s).";
inline constexpr const char* kDatabaseTipTitle = "Database Name";
inline constexpr const char* kDatabaseTip =
    "Create new database in SQL Server Management Studio.\r\nEnter the database name here, all data will be "
    "restored in the new database.\r\nExisting database name can be provided but restored objects will be merged "
    "with the existing objects.";
inline constexpr const char* kInvalidFolder = "Please, provide a valid file path.";
inline constexpr const char* kFolderNetwork = "Network path not allowed.\r\nPlease, provide a valid file path.";
inline constexpr const char* kFolderTooLong = "Path is too long to save data.\r\nPlease, provide a valid file path.";
inline constexpr const char* kInvalidServer = "Please, provide a valid Server Name.";
inline constexpr const char* kInvalidDatabase = "Please, provide a valid Database Name.";
inline constexpr const char* kInvalidUser = "Please, provide a valid User Name.";
inline constexpr const char* kOk = "&OK";
inline constexpr const char* kCancel = "&Cancel";

// Options, progress, cleaning and log dialogs.
inline constexpr const char* kOptionsCaption = "Options";
inline constexpr const char* kAllPagesCorrupted = "Consider all pages as corrupted";
inline constexpr const char* kWithoutIdentity = "Save the tables without identity property";
inline constexpr const char* kScanProgressCaption = " Please wait while the current process finishes\u2026";
inline constexpr const char* kSaveProgressCaption = "Please wait while the current process finishes\u2026";
inline constexpr const char* kSavingObjects = "Saving database objects";
inline constexpr const char* kStopQuestion = "Do you really want to stop the current process?";
inline constexpr const char* kCleaningCaption = "Cleaning Temp...";
inline constexpr const char* kCleaningText = "Please wait while software is cleaning the temporary files created...";
inline constexpr const char* kCompletedCaption = "Process Completed";
// Logged when a save could not start (no output folder, no connection).
inline constexpr const char* kNothingSaved = "Nothing was saved: the output could not be created.";

// Several files of one backup (stripes, differentials) in the wizard.
inline constexpr const char* kMoreFilesLabel = "Other files of this backup (stripes, differential backups):";
inline constexpr const char* kAddFiles = "&Add...";
inline constexpr const char* kRemoveFiles = "&Remove";
inline constexpr const char* kAddFilesTitle = "Add files of the same backup";
inline constexpr const char* kAddFilesFilter = "SQL Files (*.bak);;All Files (*)";
inline constexpr const char* kReadLoneStripe =
    "Read a stripe without its companions for what it holds (the missing stripes' data is lost)";
inline constexpr const char* kFitsLabel = "How the files fit together:";
inline constexpr const char* kStripeHint =
    " (add the other stripes with Add..., or tick \"Read a stripe without its companions\" to read what this file "
    "holds)";
inline constexpr const char* kMissingPieceHint = " (add it with Add... on the first page)";
inline constexpr const char* kPlanReads = "Reads: %1";
inline constexpr const char* kPlanWarning = "Warning: %1";
inline constexpr const char* kPlanRefused = "Cannot be read: %1";

// After Open, when the backup does not hold everything.
inline constexpr const char* kIncompleteReport = "%1 does not hold everything the database had:";
inline constexpr const char* kIncompleteTables = "%1 of %2 tables lost data; they are marked in the tree.";
inline constexpr const char* kIncompleteMore = "... and %1 more (marked in the tree)";

// After a save.
inline constexpr const char* kSummarySavedFolder = "Saved into %1";
inline constexpr const char* kSummarySavedLive = "Saved into %1";
inline constexpr const char* kSummaryStoppedFolder =
    "Stopped: %1 holds part of the objects (the file %2 in it marks it as partial).";
inline constexpr const char* kSummaryStoppedLive = "Stopped: %1 holds part of the saved objects.";
inline constexpr const char* kSummaryFiles = "Files written: %1";
inline constexpr const char* kSummaryTables = "Tables: %1, rows: %2";
inline constexpr const char* kSummaryNoFailures = "Every table saved whole.";
inline constexpr const char* kSummaryFailures = "Tables that lost data: %1";
inline constexpr const char* kSummaryFilesList = "Files:\n";
inline constexpr const char* kSummaryLog = "Error log:\n";
inline constexpr const char* kOpenFolder = "Open &Folder";
inline constexpr const char* kLiveDestination = "database %1 on %2";
inline constexpr const char* kStoppedBy = "the Stop button";

// The folder appended to the temporary folder the user chooses, and the
// longest scratch or saving path the program accepts.
inline constexpr int kMaxScratchPath = 200;
inline constexpr int kMaxSavingFolder = 180;
inline constexpr int kGridPageRows = 500;

}  // namespace vx::app::texts
