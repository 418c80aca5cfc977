// What document code may run. Every operator table of every host is closed to documents but
// for the rows marked for them: each other operator, run from a document run, is refused with
// invalidaccess before it runs. The marked ones are listed here, so that every operator a
// document can reach is in one place.
#include "dvi/document/dvi.h"
#include "dvi/link/tex_link.h"
#include "dvi/view/page_view.h"
#include "editor/editor.h"
#include "fonts/pk_decode.h"
#include "fonts/truetype.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "programs/morvane/host_console.h"
#include "programs/palisk/host_window.h"
#include "programs/palisk/pswin.h"
#include "programs/velora/velora.h"
#include "shell/application.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "tests/support/interpreter_test.h"
#include "writer/writer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Table {
    std::string module;
    const PSOperatorEntry *rows;
};

// The kernel's rows without an operator.
constexpr char kUnusedRow[] = "Unknown";

// The tables of each host's modules, the kernel's first, as the host registers them. The
// .outputpage rows of pswrite and psrender, their page output, are their own.
std::map<std::string, std::vector<Table>> Hosts() {
    const Table kernel = {"kernel", PSKernelOperators}, graph = {"PSGraph", PSGraph_Module().names},
                pk = {"TeXPKDecode", TeXPKDecodeModule.names},
                truetype = {"PSTrueType", PSTrueType.names}, dvi = {"DVI", DVI_Module().names},
                psdvi = {"PSDvi", PSDvi_Module(PSDviRows::kEditor).names},
                preview = {"PSPreview", PSPreview_Module().names},
                writer = {"PDFWrite", Writer_Module().names};
    std::vector<Table> velora = {kernel};
    const PSOperatorModule *modules = VeloraModules();
    const std::map<const PSOperatorEntry *, std::string> known = {
        {PSTeX_Module().names, "PSTeX"},
        {PSWinShell_Module().names, "PSWinShell"},
        {PSWinGui_Module(kGuiVelora).names, "PSWinGui"},
        {PSEdit_Module().names, "PSEdit"},
        {graph.rows, "PSGraph"},
        {pk.rows, "TeXPKDecode"},
        {truetype.rows, "PSTrueType"},
        {dvi.rows, "DVI"},
        {psdvi.rows, "PSDvi"},
        {preview.rows, "PSPreview"},
        {writer.rows, "PDFWrite"}};
    for (int m = 1; modules[m].names; ++m) {
        auto found = known.find(modules[m].names);
        velora.push_back({found != known.end() ? found->second : "Velora " + std::to_string(m),
                          modules[m].names});
    }
    return {
        {"Velora", velora},
        {"page view", {kernel, graph, pk, truetype, dvi, psdvi, preview, writer}},
        {"dvi-render", {kernel, graph, pk, truetype, dvi}},
        {"dvi-export", {kernel, graph, pk, truetype, dvi, writer}},
        {"pswrite", {kernel, graph, truetype, writer}},
        {"psrender", {kernel, graph, truetype}},
        {"Morvane",
         {kernel,
          {"PSHostConsole", PSHostConsole.names},
          {"PSDviRead", PSDviRead.names},
          {"PSDviWrite", PSDviWrite.names},
          truetype}},
        {"Palisk",
         {kernel,
          {"PSHostWin", PSHostWin.names},
          {"PSDviRead", PSDviRead.names},
          {"PSDviWrite", PSDviWrite.names},
          {"PSWin", PSWin.names},
          truetype}},
        {"Torvane", {kernel}},
    };
}

// Every table once, by its module's name.
std::map<std::string, const PSOperatorEntry *> AllTables() {
    std::map<std::string, const PSOperatorEntry *> tables;
    for (const auto &[host, list] : Hosts())
        for (const Table &table : list)
            tables[table.module] = table.rows;
    return tables;
}

int32_t Dispatched = 0;

// The modules' own dispatch routines are not called: a row restricted mode let through is
// counted instead of run.
PSNameId CountDispatch(int, const PSExecNode *, const PSObject *) {
    ++Dispatched;
    return 0;
}

class DocumentOperatorsTest : public InterpreterTest {
  protected:
    void SetUp() override {
        tables_ = AllTables();
        for (const auto &[module, rows] : tables_) {
            if (module == "kernel") continue;
            names_.push_back(module);
            list_.push_back({rows, nullptr, CountDispatch, nullptr, nullptr, nullptr});
        }
        list_.emplace_back();
        ASSERT_TRUE(PS_init("TestHost", list_.data(), 0)) << log.all();
        log.clear();
    }

    std::map<std::string, const PSOperatorEntry *> tables_;
    std::vector<std::string> names_; // module 1 on
    std::vector<PSOperatorModule> list_ = {PSOperatorModule{}};
};

TEST_F(DocumentOperatorsTest, EveryOperatorNotMarkedIsRefusedToDocuments) {
    std::string ran;
    std::set<std::string> refused;
    for (int m = 0; list_[m].names; ++m) {
        const std::string module = m ? names_[m - 1] : "kernel";
        for (const PSOperatorEntry *row = list_[m].names; row->name; ++row) {
            if (row->access == kPSDoc || row->name == std::string(kUnusedRow)) continue;
            Dispatched = 0;
            PS_clearstack();
            PSObject op = PS_makeoperator(PS_operatorid(uint32_t(m), row->code));
            PSNameId error = kernel::DocumentRun().exec(op);
            if (error != PSErr.invalidaccess || Dispatched)
                ran +=
                    module + " " + row->name + " (" + (error ? PS_nametext(error) : "ran") + "); ";
            else
                refused.insert(module + " " + row->name);
        }
    }
    EXPECT_EQ(ran, "");
    // The routes a page took before.
    for (const char *route :
         {"PSWinGui wxExecute", "PSWinGui wxLaunchDefaultApplication", "PSWinGui SendMessage",
          "PSTeX tex.processor", "PSEdit insert", "PSEdit reloadbuffer", "PSEdit getcursor",
          "PSEdit getregion", "PSEdit line", "PSEdit currentbuffer", "PSEdit currentshortcuts",
          "PSTrueType AddFontResource", "PSTrueType ClearResourcePool", "kernel pipefile",
          "PSWin shell", "PSWin shellexecute", "PSHostWin system", "PSWin deletefile"})
        EXPECT_TRUE(refused.count(route)) << route;
    // Outside a document run they run.
    Dispatched = 0;
    const PSOperatorEntry *tex = tables_.at("PSTeX");
    int module = 1;
    while (list_[module].names != tex)
        ++module;
    PSObject processor = PS_makeoperator(PS_operatorid(uint32_t(module), 0));
    EXPECT_FALSE(PS_exec(&processor, 1, nullptr));
    EXPECT_EQ(Dispatched, 1);
}

// Every operator a document can reach, by module; each host has the modules Hosts() names.
TEST_F(DocumentOperatorsTest, TheOperatorsOpenToDocuments) {
    const std::map<std::string, std::string> open = {
        {"kernel",
         "pop exch dup copy index roll clear count mark cleartomark counttomark add div "
         "idiv mod mul sub abs neg ceiling floor round truncate sqrt atan cos sin exp ln "
         "log rand srand rrand array ] length get put getinterval putinterval aload astore "
         "forall setpacking currentpacking packedarray dict maxlength begin end def undef "
         "load store known where errordict systemdict globaldict userdict customdict "
         "currentdict countdictstack cleardictstack dictstack string unistring "
         "anchorsearch search token eqcase eq ne ge gt le lt and not or xor true false "
         "bitshift exec if ifelse for repeat loop exit stop stopped countexecstack "
         "execstack type subtype cvlit cvop cvx xcheck executeonly noaccess readonly "
         "rcheck wcheck gcheck cvi cvn cvr cvrs cvs cvu file gzfile crc32 "
         "pipefile-exitcode closefile read write readhexstring writehexstring readstring "
         "writestring readline bytesavailable flush flushfile resetfile status fileisdir "
         "writeobject filename run currentfile print = stack == pstack prompt echo filter "
         "filterdict /StringDecode fileposition setfileposition setfilebytesavailable "
         "filenameforall save restore vmstatus setglobal currentglobal dynamicaldict bind "
         "null usertime version defineresource undefineresource findresource "
         "resourcestatus resourceforall getoptparam findword translatechars "
         "translatechars+ getcwd getenv gettime daytime type1decrypt type1encrypt "
         "type1forall getprofilestring profilestringforall RegQueryValue RegQueryValueEx "
         "GetWindowsDirectory TNSFind TNSValue TEXMF.INI Tarnel.INI idecrypt iencrypt "
         ".errorhandler"},
        {"PSGraph",
         "gsave grestore grestoreall clipsave cliprestore initgraphics setlinewidth "
         "currentlinewidth setlinecap currentlinecap setlinejoin currentlinejoin "
         "setmiterlimit currentmiterlimit setdash currentdash setflat currentflat setgray "
         "currentgray sethsbcolor currenthsbcolor setrgbcolor currentrgbcolor setcmykcolor "
         "currentcmykcolor setblackgeneration currentblackgeneration setundercolorremoval "
         "currentundercolorremoval gstate setgstate currentgstate settransfer "
         "currenttransfer setcolortransfer currentcolortransfer setcolorrendering "
         "currentcolorrendering sethalftone currenthalftone matrix initmatrix identmatrix "
         "defaultmatrix currentmatrix setmatrix translate scale rotate concat concatmatrix "
         "transform dtransform itransform idtransform invertmatrix newpath currentpoint "
         "moveto rmoveto lineto rlineto arc arcn arcto arct curveto rcurveto closepath "
         "flattenpath reversepath strokepath charpath pathbbox pathforall initclip clip "
         "eoclip clippath setclipstate erasepage fill eofill stroke showpage copypage "
         "banddevice framedevice nulldevice renderbands definefont makefontID findfont "
         "scalefont makefont setfont .app.setfont currentfont rootfont currentfontdict "
         "show glyphshow ashow widthshow awidthshow kshow cshow stringwidth cachestatus "
         "setcachedevice setcharwidth setcachelimit setfontmapping getfontmapping "
         "sethatchtype currenthatchtype setpagesize currentpagesize currentpagedevice "
         "setcolorspace currentcolorspace setcolor currentcolor colorimage image imagemask "
         "/DCTDecode /CCITTFaxDecode loadmetafile playmetafile .setbbox .getbbox "
         ".addactiverectangle setstrokeadjust currentstrokeadjust setoverprint "
         "currentoverprint PDFWrite.PageObject PDFWrite.SaveObject "
         "PDFWrite.RegisterAnnotation settextoutmode currentworldtransformflags "
         "setworldtransformflags shfill setsmoothness currentsmoothness svgmark svgstatus "
         "svgframe .exec4cache .exec2cache .systemfontfile .stringadvance .setfillconstantalpha "
         ".setstrokeconstantalpha"},
        {"TeXPKDecode", "/TeXPKDecode"},
        {"PSTrueType",
         "ttfnametable loadttfmetric loadttfglyphs fontrel checksysfont ResourcePool"},
        {"DVI", ".dvimapfont .dvipkfont .dvipdfspecial"},
        {"PSDvi", "getspecial dvi.currentflag dvi.currenttracestate fontenc2unicode "
                  "findnearestsource atomicregion misspelledregion dvi.hyperlink dvi.currentpage "
                  "dvi.totalpages dvi.pagenumber dvi.filename dvi.currentmag dvi.searchsrcinfo "
                  "searchpage searchhyperlabel dvi.inmath with.dvi.catcodes pushdviposition "
                  "popdviposition OutlineForAll"},
        {"PSPreview", "currentdvicolor currentzoomfactor currentmaxpagecache dvi.currentmargins "
                      "dvi.currentmagfactor"},
        {"PSTeX", "currentwindowconf SourceDock-Window ConsoleDock-Window"},
        {"PSWinGui",
         "getmenuitem controltextforall getcontroltext getcontrolcheck currenteditingmode "
         "displaydensity Parent-Window Main-Window Document-Window progname isshownpanel "
         "screensize dialogresourceforall wxfontfaceforall IPC-Service-Name systemtype "
         "revision"},
        {"PSEdit",
         "currenthlcolor getdisplayfont checkword correctionforall WinEdtDIC.LookupWord "
         "currentscrollmargins currentbufferdefaults currentlinebreakmarks defaultcodepage"},
        {"PDFWrite", "appendoutline pdfoutline resetoutline PDFWrite.Active PDFWrite.FontDict "
                     "PDFWrite.Object PDFWrite.Date PDFWrite.GlyphList PDFWrite.FontFiles "
                     "PDFWrite.Metrics"},
        {"PSDviRead", "dviopen"},
        {"PSDviWrite", ""},
        {"PSHostConsole", ""},
        {"PSHostWin", ""},
        {"PSWin", ""},
    };
    std::map<std::string, std::string> marked;
    for (const auto &[module, rows] : tables_) {
        std::string names;
        for (const PSOperatorEntry *row = rows; row->name; ++row)
            if (row->access == kPSDoc) names += (names.empty() ? "" : " ") + std::string(row->name);
        if (!names.empty() || open.count(module)) marked[module] = names;
    }
    EXPECT_EQ(marked, open);
}

} // namespace
