#include "app/help_window.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/app_texts.h"
#include "app/qt_text.h"

namespace vx::app {

QString CHelpWindow::Html() {
  return QStringLiteral(R"(<html><body>
<h2>%1</h2>
<p>This program reads Microsoft SQL Server backup files (<code>.bak</code>) without a server:
it lists the backup sets of a file, rebuilds the database's catalogue, shows the tables'
rows and the scripts of views, procedures, functions and triggers, and saves what you tick
as T-SQL script files or straight into a SQL Server database.</p>
<p>Contents: <a href="#opening">Opening a backup</a> &middot; <a href="#browsing">Browsing</a> &middot;
<a href="#grid">The record grid</a> &middot; <a href="#saving">Saving</a> &middot;
<a href="#options">Options</a> &middot; <a href="#keys">Keys</a></p>

<h3><a name="opening">Opening a backup</a></h3>
<ol>
<li>Choose <b>File &gt; Open Backup</b> (Ctrl+O). The wizard asks for the backup file and a folder
for temporary files. Each open backup keeps its temporary files in a folder of its own there;
they are removed when the backup is closed, and all of them when the program closes.</li>
<li><b>Standard Scan</b> keeps the system rows in memory and is quick. <b>Advanced Scan</b> keeps
them in files in the temporary folder; use it for very large databases or when memory runs out.</li>
<li>The database version is detected from the backup. Untick <i>Auto detect</i> only when a
backup opens with no objects: the version you choose then decides how the catalogue is read.</li>
<li>The second page lists the backup sets of the file; a file with one set has it chosen
already. The summary names each set's database, type, version and size.</li>
</ol>
<p>Opening another file adds it beside the backups already open: each backup has its own
root in the tree, so two backups (or two sets of one file) can be compared side by side. The
title bar names the backup of the selected item. <b>File &gt; Close Backup</b> closes the backup
of the selected item and leaves the others open.
Recently opened files are under <b>File &gt; Open Recent</b>.</p>

<h3><a name="browsing">Browsing</a></h3>
<p>The left pane shows the database's objects by kind: tables (with their keys, checks and
defaults), user data types, views, stored procedures, defaults, rules, triggers and functions.
Objects that belong to SQL Server itself are kept apart under <b>System Tables</b> and
<b>System Objects</b>. Tables that hold rows are shown in bold.</p>
<p>Click an object, or move to it with the arrow keys, to show it on the right: a table's rows
in the grid, any other object's script. Type in the <b>Filter</b> box above the tree to show only
the objects whose names contain the text. The divider between the panes can be dragged; its
place is remembered.</p>

<h3><a name="grid">The record grid</a></h3>
<ul>
<li>Rows come 500 to a page; <b>Next Records</b> and <b>Previous Records</b> move between pages,
<b>Stop</b> ends a long read and <b>Refresh</b> reads the page again. The band under the grid
shows which rows are shown and, when the catalogue keeps it, how many rows the table has.</li>
<li>Numbers are right-aligned; dates and times are shown in ISO form with every stored digit;
binary values show their size and first bytes, those stored off the row too (their size comes
from the backup without reading the whole value; double-click to see it whole). <span style="color:gray"><i>NULL</i></span> is
grey and italic, so it never reads like a text that says NULL.</li>
<li>Click a column heading to sort by it, again to reverse. Tables of up to 200,000 rows are
sorted over all their rows (the pages then follow the sorted order); larger tables sort the
page shown. Numbers sort by value.</li>
<li>Select rows and press <b>Ctrl+C</b> to copy them with the column headings, tab-separated,
ready to paste into a spreadsheet. The right-click menu also copies without headings and as CSV.</li>
<li><b>Export Table&hellip;</b> and <b>Export Selection&hellip;</b> in the right-click menu write
the whole table, or the selected rows, into a CSV, JSON Lines or SQLite file. A dialog counts
the rows as they are written and its <b>Stop</b> button ends the export after a whole row; the
file then holds the rows written so far, and a file beside it named
<code>&lt;file&gt;.INCOMPLETE</code> says it was stopped. Exporting to the same name again
removes that mark.</li>
</ul>

<h3><a name="saving">Saving</a></h3>
<p>Tick the objects to recover in the tree (a folder's tick goes to everything in it) and choose
<b>File &gt; Save</b> (Ctrl+S). With several backups open, the backup of the selected item is
saved.</p>
<ul>
<li><b>SQL Server</b> writes the objects and rows into a database of a running SQL Server.
Give the server as <code>host</code>, <code>host\instance</code> or <code>host,port</code>
(port 1433 when none is given) and a SQL Server login. If the connection fails, check that the
server is running, that it accepts TCP/IP connections on that port, that no firewall is in the
way, and the login's name and password.</li>
<li><b>Batch File</b> writes T-SQL script files into a new dated folder inside the folder you
choose. Run them with any SQL Server client to rebuild the database.</li>
</ul>
<p>When the save ends, the program shows what went wrong, if anything.</p>

<h3><a name="options">Options</a></h3>
<p><b>Consider all pages as corrupted</b> finds pages by their contents rather than by their
place in the backup; keep it on unless you know the file is sound.
<b>Save the tables without identity property</b> creates identity columns as plain columns.</p>

<h3><a name="keys">Keys</a></h3>
<table cellpadding="3">
<tr><td>Ctrl+O</td><td>Open a further backup</td></tr>
<tr><td>Ctrl+S</td><td>Save the ticked objects</td></tr>
<tr><td>Ctrl+F</td><td>Filter the object tree</td></tr>
<tr><td>Space</td><td>Tick or untick the object in the tree</td></tr>
<tr><td>Ctrl+C</td><td>Copy the selected rows with headings</td></tr>
<tr><td>F1</td><td>This help</td></tr>
</table>
</body></html>)")
      .arg(Text(texts::kAppTitle).toHtmlEscaped());
}

CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(texts::kHelpCaption));
  auto* layout = new QVBoxLayout(this);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("helpBrowser"));
  browser_->setOpenExternalLinks(false);
  browser_->setHtml(Html());
  layout->addWidget(browser_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(760, 620);
}

void CHelpWindow::ShowTopic(const QString& anchor) {
  if (anchor.isEmpty()) {
    browser_->moveCursor(QTextCursor::Start);
    browser_->ensureCursorVisible();
  } else {
    browser_->scrollToAnchor(anchor);
  }
}

}  // namespace vx::app
