// The built-in device definitions and the two catalogues that hold them.
//
// Matching walks a catalogue in order (devicedef.cc), so the order below decides between
// definitions that match the same device. Both catalogues hold 16 definitions and differ only in
// entry 3 (FUJIFILM in the probe catalogue, EPSON in the collector catalogue) and in the make
// pattern of entry 6.
//
// Counter expressions use the MIB expression language (expression.h) and table selectors
// (tables.h). Where an expression is written against a vendor's private MIB its comment names
// the objects it reads; "pages" are impressions (one side of a sheet), duplex counts are pages
// printed on two-sided sheets.
//
// The HP definitions carry the vendor additions to supply readings (supply.h).
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "snmpdeviceinfo/devicedef.h"

namespace cv::snmpdeviceinfo {
namespace {

counterDefVendor Pages(std::string name, std::string expr) {
  return {std::move(name), "pages", std::move(expr)};
}
counterDefVendor Sheets(std::string name, std::string expr) {
  return {std::move(name), "sheets", std::move(expr)};
}
counterDefVendor Jobs(std::string name, std::string expr) {
  return {std::move(name), "jobs", std::move(expr)};
}
counterDefVendor Times(std::string name, std::string expr) {
  return {std::move(name), "times", std::move(expr)};
}

// "a + b + c" of the terms.
std::string Sum(std::initializer_list<std::string> terms) {
  std::string out;
  for (const std::string& t : terms) {
    if (!out.empty()) out += " + ";
    out += t;
  }
  return out;
}

constexpr const char* kMemorySizeKb = ".1.3.6.1.2.1.25.2.2.0";  // hrMemorySize (RFC 2790)

// ---------------------------------------------------------------------------------------------
// Canon

DeviceDef Canon() {
  DeviceDef d;
  d.Name = "device_def_canon";
  d.Make = "(?i)Canon";
  CounterDef& c = d.Counters;
  c.SNMPTable = {
      R"(<table id="CounterTable"Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>)"};
  c.TotalOutput.Total = "[CounterTable/Index=101/Value]";
  c.TotalOutput.Color = "[CounterTable/Index=122/Value | 0] +[CounterTable/Index=123/Value | 0]";
  c.TotalOutput.Grayscale = "[CounterTable/Index=112/Value | 0] +[CounterTable/Index=113/Value]";
  c.TotalOutput.Large = "[CounterTable/Index=112/Value | 0] +[CounterTable/Index=122/Value | 0]";
  c.TotalOutput.Vendor = {
      Pages("Total 1 (Black/Small)", "[CounterTable/Index=113/Value]"),
      Pages("Total 1 (Black/Large)", "[CounterTable/Index=112/Value]"),
      Pages("Total 1 (Full Color + Single Color/Large)", "[CounterTable/Index=122/Value]"),
      Pages("Total 1 (Full Color + Single Color/Small)", "[CounterTable/Index=123/Value]"),
      Sheets("Total 1 (2-Sided)", "[CounterTable/Index=114/Value]"),
  };
  c.Print.Total = "[CounterTable/Index=301/Value]";
  c.Print.Color = "[CounterTable/Index=324/Value]";
  c.Print.Grayscale = "[CounterTable/Index=301/Value] -[CounterTable/Index=324/Value]";
  c.Print.Large = "[CounterTable/Index=127/Value] -[CounterTable/Index=301/Value]";
  c.Copy.Total = "[CounterTable/Index=201/Value]";
  c.Copy.Color = "[CounterTable/Index=232/Value]";
  c.Copy.Grayscale = "[CounterTable/Index=201/Value] -[CounterTable/Index=232/Value]";
  c.Copy.Large = "[CounterTable/Index=203/Value]";
  return d;
}

// ---------------------------------------------------------------------------------------------
// The fall-back for any printer: the first marker's life count of the Printer MIB (RFC 3805
// prtMarkerLifeCount.1.1).

DeviceDef Default() {
  DeviceDef d;
  d.Name = "device_def_default";
  d.Counters.TotalOutput.Total = "{.1.3.6.1.2.1.43.10.2.1.4.1.1}";
  return d;
}

// ---------------------------------------------------------------------------------------------
// Xerox and FUJIFILM (formerly Fuji Xerox): the usage counters of the xcmHrDevDetail table,
// one row per counter, with the counter's label (column 8) and its integer value (column 6).
// The selectors pick rows by the label that the device shows on its billing page.

std::string Xc(const std::string& label, bool withDefault = true) {
  return fmt::format("[GeneralTable/CounterName={}/Value{}]", label, withDefault ? " | 0" : "");
}

CounterDef XeroxCounters() {
  CounterDef c;
  c.SNMPTable = {
      R"(<table id="GeneralTable"CounterName={.1.3.6.1.4.1.253.8.53.13.2.1.8}Value={.1.3.6.1.4.1.253.8.53.13.2.1.6}>)"};
  c.TotalOutput.Total = "[GeneralTable/CounterName=Total Impressions/Value]";
  // Labels "Color Impressions", "Black Impressions", "Black/Color Large Impressions".
  c.TotalOutput.Color = Xc("Color Impressions");
  c.TotalOutput.Grayscale = Xc("Black Impressions", false);
  // The two-sided sheets of printing and copying, two pages each.
  c.TotalOutput.Duplex =
      "(" +
      Sum({Xc("Black Printed 2 Sided Sheets"), Xc("Color Printed 2 Sided Sheets"),
           Xc("Black Copied 2 Sided Sheets"), Xc("Color Copied 2 Sided Sheets")}) +
      ") * 2";
  c.TotalOutput.Large = Sum({Xc("Black Large Impressions"), Xc("Color Large Impressions")});
  c.TotalOutput.Sheets = Sum({Xc("Black Printed Sheets"), Xc("Color Printed Sheets"),
                              Xc("Black Copied Sheets"), Xc("Color Copied Sheets")});
  c.TotalOutput.Vendor = {
      Pages("Power On Impressions", Xc("Power On Impressions", false)),
      Pages("Black + Color Level 1 Impressions", Xc("Black + Color Level 1 Impressions", false)),
      Pages("Color Level 2 Impressions", Xc("Color Level 2 Impressions", false)),
      Pages("Color Level 3 Impressions", Xc("Color Level 3 Impressions", false)),
      Pages("Stored Image Printed Impressions", Xc("Stored Image Printed Impressions", false)),
      Pages("Black Stored Image Printed Impressions",
            Xc("Black Stored Image Printed Impressions", false)),
      Pages("Color Stored Image Printed Impressions",
            Xc("Color Stored Image Printed Impressions", false)),
  };
  // Labels "Black/Color Printed Impressions", "Black/Color Printed [2 Sided] Sheets".
  c.Print.Total = Sum({Xc("Black Printed Impressions"), Xc("Color Printed Impressions")});
  c.Print.Color = Xc("Color Printed Impressions");
  c.Print.Grayscale = Xc("Black Printed Impressions");
  c.Print.Duplex =
      "(" + Sum({Xc("Black Printed 2 Sided Sheets"), Xc("Color Printed 2 Sided Sheets")}) + ") * 2";
  c.Print.Sheets = Sum({Xc("Black Printed Sheets"), Xc("Color Printed Sheets")});
  c.Print.Vendor = {
      Sheets("Black Printed Sheets", Xc("Black Printed Sheets", false)),
      Sheets("Color Printed Sheets", Xc("Color Printed Sheets", false)),
      Sheets("Black Printed 2 Sided Sheets", Xc("Black Printed 2 Sided Sheets", false)),
      Sheets("Color Printed 2 Sided Sheets", Xc("Color Printed 2 Sided Sheets", false)),
  };
  // Labels "Black/Color Copied Impressions", "Black/Color Copied [2 Sided] Sheets".
  c.Copy.Total = Sum({Xc("Black Copied Impressions"), Xc("Color Copied Impressions")});
  c.Copy.Color = Xc("Color Copied Impressions");
  c.Copy.Grayscale = Xc("Black Copied Impressions");
  c.Copy.Duplex =
      "(" + Sum({Xc("Black Copied 2 Sided Sheets"), Xc("Color Copied 2 Sided Sheets")}) + ") * 2";
  c.Copy.Sheets = Sum({Xc("Black Copied Sheets"), Xc("Color Copied Sheets")});
  c.Copy.Vendor = {
      Sheets("Black Copied Sheets", Xc("Black Copied Sheets", false)),
      Sheets("Color Copied Sheets", Xc("Color Copied Sheets", false)),
      Sheets("Black Copied 2 Sided Sheets", Xc("Black Copied 2 Sided Sheets", false)),
      Sheets("Color Copied 2 Sided Sheets", Xc("Color Copied 2 Sided Sheets", false)),
  };
  // Images sent by e-mail and network scanning.
  c.Scan.Total = Sum({Xc("E-mail Images Sent"), Xc("Network Scanning Images Sent")});
  c.Scan.Vendor = {
      Pages("E-mail Images Sent", Xc("E-mail Images Sent", false)),
      Pages("Network Scanning Images Sent", Xc("Network Scanning Images Sent", false)),
  };
  // Fax and Internet fax sends ("Fax Images Sent", "Internet Fax Images Sent"); the device
  // counts one per send, which is what the jobs figure reports.
  c.FaxSent.Total = Sum({Xc("Fax Images Sent"), Xc("Internet Fax Images Sent")});
  c.FaxSent.Jobs = Sum({Xc("Fax Images Sent"), Xc("Internet Fax Images Sent")});
  c.FaxSent.Vendor = {
      Jobs("Fax Images Sent", Xc("Fax Images Sent", false)),
      Jobs("Internet Fax Images Sent", Xc("Internet Fax Images Sent", false)),
  };
  return c;
}

DeviceDef Fujifilm() {
  DeviceDef d;
  d.Name = "device_def_fujifilm";
  d.Make = "(?i)FUJIFILM";
  d.Counters = XeroxCounters();
  d.Info.ModelName = "{string(.1.3.6.1.2.1.43.5.1.1.16.1)}";
  d.Info.MemorySizeKb = kMemorySizeKb;
  d.Verify = verifyFujifilm;
  return d;
}

DeviceDef Xerox() {
  DeviceDef d;
  d.Name = "device_def_xerox";
  d.Make = "(?i)Xerox|Fuji Xerox|Dell";
  d.Counters = XeroxCounters();
  d.Info.ModelName = R"({split(.1.3.6.1.2.1.25.3.2.1.3.1,";")})";
  d.Info.MemorySizeKb = kMemorySizeKb;
  d.Verify = verifyXerox;
  return d;
}

// ---------------------------------------------------------------------------------------------
// EPSON (collector catalogue only)

DeviceDef Epson() {
  DeviceDef d;
  d.Name = "device_def_epson";
  d.Make = "(?i)EPSON";
  d.Counters.TotalOutput.Total = "{.1.3.6.1.2.1.43.10.2.1.4.1.1}";
  d.Counters.TotalOutput.Color = "{.1.3.6.1.4.1.1248.1.2.2.27.1.1.4.1.1}";
  d.Counters.TotalOutput.Grayscale = "{.1.3.6.1.4.1.1248.1.2.2.27.1.1.3.1.1}";
  return d;
}

// ---------------------------------------------------------------------------------------------
// HP

DeviceDef Hp() {
  DeviceDef d;
  d.Name = "device_def_hp";
  d.Make = "(?i)HP";
  CounterDef& c = d.Counters;
  c.SNMPTable = {
      R"(<table id="PrintedMediaUsage"MonoSimplex= {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1}MonoDuplex=  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3}ColorSimplex={.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1}ColorDuplex= {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3}>)"};
  c.TotalOutput.Total =
      "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +[PrintedMediaUsage/ColorSimplex=*/"
      "ColorSimplex | 0] +(  [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +  "
      "[PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]) * 2";
  c.TotalOutput.Color =
      "[PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] +[PrintedMediaUsage/ColorDuplex=*/"
      "ColorDuplex | 0] * 2";
  c.TotalOutput.Grayscale =
      "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +[PrintedMediaUsage/MonoDuplex=*/"
      "MonoDuplex] * 2";
  c.TotalOutput.Duplex =
      "(  [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +  [PrintedMediaUsage/ColorDuplex=*/"
      "ColorDuplex | 0]) * 2";
  c.TotalOutput.Large =
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1.11 | 0} +{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1."
      "11 | 0} +{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1.27 | 0} +{.1.3.6.1.4.1.11.2.3.9.4.2.1.1."
      "16.3.1.1.27 | 0} +(  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3.11 | 0} +  "
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3.11 | 0} +  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1."
      "3.27 | 0} +  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3.27 | 0}) * 2";
  c.TotalOutput.Sheets =
      "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +[PrintedMediaUsage/ColorSimplex=*/"
      "ColorSimplex | 0] +[PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +[PrintedMediaUsage/"
      "ColorDuplex=*/ColorDuplex | 0]";
  c.Print.Total =
      "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +[PrintedMediaUsage/ColorSimplex=*/"
      "ColorSimplex | 0] +(  [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +  "
      "[PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]) * 2 -{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2."
      "1.63.0}";
  c.Print.Color =
      "(  (    [PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +    [PrintedMediaUsage/"
      "ColorSimplex=*/ColorSimplex | 0] +    (      [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] "
      "+      [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]    ) * 2 -    "
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}  ) *  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1."
      "44.2.1.0) | 0} /  (    (      {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} + "
      "     {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}      ) +    (      (      "
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +        {float(.1.3.6.1.4.1."
      "11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}        ) < 1    )  )) * (  {float(.1.3.6.1.4.1.11."
      "2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) "
      "| 0}  > 0)";
  c.Print.Grayscale =
      "(  (    [PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +    [PrintedMediaUsage/"
      "ColorSimplex=*/ColorSimplex | 0] +    (      [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] "
      "+      [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]    ) * 2 -    "
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}  ) *  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1."
      "44.1.1.0) | 0} /  (    (      {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} + "
      "     {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}      ) +    (      (      "
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +        {float(.1.3.6.1.4.1."
      "11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}        ) < 1    )  )) * (  {float(.1.3.6.1.4.1.11."
      "2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) "
      "| 0}  > 0)";
  c.Copy.Total = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}";
  c.Copy.Color =
      "(  {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0} *  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1."
      "44.2.2.0) | 0} /  (    (      {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.2.0) | 0} + "
      "     {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.2.0) | 0}      ) +    (      (      "
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.2.0) | 0} +        {float(.1.3.6.1.4.1."
      "11.2.3.9.4.2.1.1.16.1.44.2.2.0) | 0}        ) < 1    )  )) * (  {float(.1.3.6.1.4.1.11."
      "2.3.9.4.2.1.1.16.1.44.1.2.0) | 0} +  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.2.0) "
      "| 0}  > 0)";
  c.Copy.Grayscale =
      "(  {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0} *  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1."
      "44.1.2.0) | 0} /  (    (      {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.2.0) | 0} + "
      "     {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.2.0) | 0}      ) +    (      (      "
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.2.0) | 0} +        {float(.1.3.6.1.4.1."
      "11.2.3.9.4.2.1.1.16.1.44.2.2.0) | 0}        ) < 1    )  )) * (  {float(.1.3.6.1.4.1.11."
      "2.3.9.4.2.1.1.16.1.44.1.2.0) | 0} +  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.2.0) "
      "| 0}  > 0)";
  c.Scan.Total =
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.20.0} +{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.21.0} "
      "-{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.61.0} -{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.90.0}";
  c.FaxSent.Total = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.90.0}";
  d.Info.FirmwareMib = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.6.0";
  d.EnhanceSupplies = hpEnhanceSuppliesFunc;
  return d;
}

DeviceDef HpM277() {
  DeviceDef d;
  d.Name = "device_def_hpm277";
  d.Make = "(?i)HP";
  CounterDef& c = d.Counters;
  c.TotalOutput.Total = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0}";
  c.TotalOutput.Color = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0}";
  c.TotalOutput.Grayscale = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0}";
  c.TotalOutput.Duplex = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} * 2";
  c.TotalOutput.Sheets =
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0} - ({.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} * 2) "
      "+{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0}";
  c.Copy.Vendor = {
      Pages("Copy Flatbed Images Scanned", "{.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.44.0}"),
      Pages("Copy ADF Images Scanned", "{.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.19.0}"),
  };
  c.Scan.Total =
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.44.0} + {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.74.0} - "
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.19.0} - {.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.44.0}";
  d.Info.FirmwareMib = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.5.0";
  d.Info.MemorySizeKb = kMemorySizeKb;
  d.Verify = verifyHpM277;
  d.EnhanceSupplies = hpm277EnhanceSuppliesFunc;
  return d;
}

// ---------------------------------------------------------------------------------------------
// KONICA MINOLTA: the totals at 18334.1.1.1.5.7.2.1 (.1 all output, .2 large size, .3 duplex,
// .5 originals scanned, .6 large originals scanned) and the output counter table at
// 18334.1.1.1.5.7.2.2.1, indexed by colour mode (1 black, 2 full colour, 3 single colour,
// 4 two colour) and function (1 copy, 2 print), with the page count in column 5 and the large
// size page count in column 6.

std::string Km(int column, int mode, int function) {
  return fmt::format("{{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.{}.{}.{} | 0}}", column, mode, function);
}

counterDefTotalOutput KonicaFunction(int f) {
  counterDefTotalOutput g;
  g.Total = Sum({Km(5, 1, f), Km(5, 2, f), Km(5, 3, f), Km(5, 4, f)});
  g.Color = Km(5, 2, f);
  g.Grayscale = Km(5, 1, f);
  g.Large = Sum({Km(6, 1, f), Km(6, 2, f), Km(6, 3, f), Km(6, 4, f)});
  g.Vendor = {
      Pages("Single Color", Km(5, 3, f)),
      Pages("Two Color", Km(5, 4, f)),
      Pages("Grayscale (Large Size)", Km(6, 1, f)),
      Pages("Color (Large Size)", Km(6, 2, f)),
      Pages("Single Color (Large Size)", Km(6, 3, f)),
      Pages("Two Color (Large Size)", Km(6, 4, f)),
  };
  return g;
}

DeviceDef Konica(const char* make) {
  DeviceDef d;
  d.Name = "device_def_konica";
  d.Make = make;
  CounterDef& c = d.Counters;
  c.TotalOutput.Total = "{.1.3.6.1.4.1.18334.1.1.1.5.7.2.1.1.0}";
  c.TotalOutput.Color = Sum({Km(5, 2, 1), Km(5, 2, 2)});
  c.TotalOutput.Grayscale = Sum({Km(5, 1, 1), Km(5, 1, 2)});
  c.TotalOutput.Duplex = "{.1.3.6.1.4.1.18334.1.1.1.5.7.2.1.3.0 | 0}";
  c.TotalOutput.Large = "{.1.3.6.1.4.1.18334.1.1.1.5.7.2.1.2.0 | 0}";
  static_cast<counterDefTotalOutput&>(c.Print) = KonicaFunction(2);
  static_cast<counterDefTotalOutput&>(c.Copy) = KonicaFunction(1);
  c.Scan.Total = "{.1.3.6.1.4.1.18334.1.1.1.5.7.2.1.5.0 | 0}";
  c.Scan.Vendor = {Pages("Large", "{.1.3.6.1.4.1.18334.1.1.1.5.7.2.1.6.0 | 0}")};
  d.Info.MemorySizeKb = kMemorySizeKb;
  return d;
}

// ---------------------------------------------------------------------------------------------
// Kyocera: output per function at 1347.42.3.1.1.1.1.<function> (1 printer, 2 copier, 4 fax) and
// per function and colour mode at 1347.42.3.1.2.1.1.<function>.<mode> (1 monochrome, 2 single
// colour, 3 full colour); the media counter table (pages per paper size and colour mode) counts a
// large page twice, as the function counters do, hence the halved large-size correction. Scans
// per function at 1347.42.3.1.3.1.1.<function> (2 copier, 4 fax, 8 other); duplex sheets at
// 1347.42.2.5.1.1.1.1.

std::string KyoceraLargeHalf(const char* column) {
  return fmt::format("(  [MediaCounter/Size=A3/{0} | 0] +  [MediaCounter/Size=Ledger/{0} | 0]) / 2",
                     column);
}

std::string KyoceraMode(int function, int mode) {
  return fmt::format("{{.1.3.6.1.4.1.1347.42.3.1.2.1.1.{}.{} | 0}}", function, mode);
}

DeviceDef Kyocera() {
  DeviceDef d;
  d.Name = "device_def_kyocera";
  d.Make = "(?i)Kyocera";
  CounterDef& c = d.Counters;
  c.SNMPTable = {
      R"(<table id="MediaCounter"Size      ={.1.3.6.1.4.1.1347.42.2.1.1.1.2}Total     ={.1.3.6.1.4.1.1347.42.2.1.1.1.6}Monochrome={.1.3.6.1.4.1.1347.42.2.1.1.1.7}Color     ={.1.3.6.1.4.1.1347.42.2.1.1.1.8}MonoColor ={.1.3.6.1.4.1.1347.42.2.1.1.1.9}>)",
      R"(<table id="OutputCounter"ColorMode={.1.3.6.1.4.1.1347.42.2.2.1.1.2}Print    ={.1.3.6.1.4.1.1347.42.3.1.2.1.1.1}Copy     ={.1.3.6.1.4.1.1347.42.3.1.2.1.1.2}Fax      ={.1.3.6.1.4.1.1347.42.3.1.2.1.1.4}>)"};
  c.TotalOutput.Total =
      "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.1} +{.1.3.6.1.4.1.1347.42.3.1.1.1.1.2} "
      "+{.1.3.6.1.4.1.1347.42.3.1.1.1.1.4} -(  [MediaCounter/Size=A3/Total | 0] +  "
      "[MediaCounter/Size=Ledger/Total | 0]) / 2";
  c.TotalOutput.Color =
      Sum({KyoceraMode(1, 3), KyoceraMode(2, 3)}) + " - " + KyoceraLargeHalf("Color");
  // Fax output is monochrome.
  c.TotalOutput.Grayscale =
      Sum({KyoceraMode(1, 1), KyoceraMode(2, 1), "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.4 | 0}"}) +
      " - " + KyoceraLargeHalf("Monochrome");
  c.TotalOutput.Duplex = "{.1.3.6.1.4.1.1347.42.2.5.1.1.1.1 | 0} * 2";
  c.TotalOutput.Large = KyoceraLargeHalf("Total");
  c.TotalOutput.Vendor = {Pages("Single Color", Sum({KyoceraMode(1, 2), KyoceraMode(2, 2)}) +
                                                    " - " + KyoceraLargeHalf("MonoColor"))};
  // The colour-mode rows of the output counter table, summed.
  c.Print.Total = "[OutputCounter/ColorMode=*/Print]";
  c.Print.Color = KyoceraMode(1, 3);
  c.Print.Grayscale = KyoceraMode(1, 1);
  c.Print.Vendor = {Pages("Single Color", KyoceraMode(1, 2))};
  c.Copy.Total = "[OutputCounter/ColorMode=*/Copy | 0]";
  c.Copy.Color = KyoceraMode(2, 3);
  c.Copy.Grayscale = KyoceraMode(2, 1);
  c.Copy.Vendor = {Pages("Single Color", KyoceraMode(2, 2))};
  c.Scan.Total =
      "{.1.3.6.1.4.1.1347.42.3.1.3.1.1.2 | 0} + {.1.3.6.1.4.1.1347.42.3.1.3.1.1.4 | 0} + "
      "{.1.3.6.1.4.1.1347.42.3.1.3.1.1.8 | 0}";
  c.FaxSent.Total = "{.1.3.6.1.4.1.1347.42.3.1.3.1.1.4 | 0}";
  d.Info.FirmwareMib = ".1.3.6.1.4.1.1347.42.5.4.1.5.1";
  d.Info.MemorySizeKb = ".1.3.6.1.4.1.1347.43.5.1.1.11.1";
  return d;
}

// ---------------------------------------------------------------------------------------------
// Lexmark without the MPS counters: the page counters of the LEXMARK-ROOT printer group at
// 641.2.1.5 (.1 media picked sheets, .2 colour pages, .3 monochrome pages, .4 colour copies,
// .5 monochrome copies, .6 fax pages sent, .7 colour fax pages sent).

DeviceDef LexmarkBasic() {
  DeviceDef d;
  d.Name = "device_def_lexmark_basic";
  d.Make = "(?i)Lexmark";
  CounterDef& c = d.Counters;
  c.TotalOutput.Total = "{.1.3.6.1.4.1.641.2.1.5.2.0 | 0} +{.1.3.6.1.4.1.641.2.1.5.3.0}";
  c.TotalOutput.Color = "{.1.3.6.1.4.1.641.2.1.5.2.0 | 0}";
  c.TotalOutput.Grayscale = "{.1.3.6.1.4.1.641.2.1.5.3.0}";
  c.TotalOutput.Vendor = {Sheets("Media Picked Sheets", "{.1.3.6.1.4.1.641.2.1.5.1.0}")};
  // Printed = all output less copies.
  c.Print.Total =
      "{.1.3.6.1.4.1.641.2.1.5.2.0 | 0} + {.1.3.6.1.4.1.641.2.1.5.3.0} - "
      "{.1.3.6.1.4.1.641.2.1.5.4.0 | 0} - {.1.3.6.1.4.1.641.2.1.5.5.0 | 0}";
  c.Print.Color = "{.1.3.6.1.4.1.641.2.1.5.2.0 | 0} - {.1.3.6.1.4.1.641.2.1.5.4.0 | 0}";
  c.Print.Grayscale = "{.1.3.6.1.4.1.641.2.1.5.3.0} - {.1.3.6.1.4.1.641.2.1.5.5.0 | 0}";
  c.Copy.Total = "{.1.3.6.1.4.1.641.2.1.5.4.0 | 0} + {.1.3.6.1.4.1.641.2.1.5.5.0 | 0}";
  c.Copy.Color = "{.1.3.6.1.4.1.641.2.1.5.4.0 | 0}";
  c.Copy.Grayscale = "{.1.3.6.1.4.1.641.2.1.5.5.0 | 0}";
  c.FaxSent.Total = "{.1.3.6.1.4.1.641.2.1.5.6.0 | 0}";
  c.FaxSent.Vendor = {Pages("Color Fax", "{.1.3.6.1.4.1.641.2.1.5.7.0}")};
  d.Info.ModelName = "{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}";
  d.Info.FirmwareMib = ".1.3.6.1.4.1.641.6.3.3.1.7.1.3";
  d.Info.MemorySizeKb = kMemorySizeKb;
  return d;
}

// ---------------------------------------------------------------------------------------------
// Lexmark with the MPS counters (641.6.4). PaperCount rows by Type, a bit set of the function
// (16 print, 32 copy, 64 fax) and the colour (1 monochrome, 2 colour), and by Unit (3 sheets,
// 4 sides); duplex pages are twice the sides in excess of the sheets. ScanCount rows by Sides
// (1 one-sided, 2 two-sided) and ScanType (3 fax); JobSizeCount rows are the jobs per page-count
// bucket. GeneralCount rows by Type: 27 USB direct insertions, 28 USB direct print jobs, 29 fax
// jobs sent.

std::string Lp(int type, int unit, bool withDefault = true) {
  return fmt::format("[PaperCount/Type={},Unit={}/Value{}]", type, unit, withDefault ? " | 0" : "");
}

// The counters of one function's monochrome and colour types.
counterDefTotalOutput LexmarkFunction(int mono, int color, bool monoRequired) {
  counterDefTotalOutput g;
  g.Total = Sum({Lp(mono, 4, !monoRequired), Lp(color, 4)});
  g.Color = Lp(color, 4);
  g.Grayscale = Lp(mono, 4, !monoRequired);
  // No default on the monochrome sheets: without them the duplex count would be wrong, not 0.
  g.Duplex = "(" + Sum({Lp(mono, 4, !monoRequired), Lp(color, 4)}) + " - " + Lp(mono, 3, false) +
             " - " + Lp(color, 3) + ") * 2";
  g.Sheets = Sum({Lp(mono, 3, !monoRequired), Lp(color, 3)});
  return g;
}

DeviceDef LexmarkStandard(const char* name, const char* make, VerifyFunc verify) {
  DeviceDef d;
  d.Name = name;
  d.Make = make;
  CounterDef& c = d.Counters;
  c.SNMPTable = {
      R"(<table id="GeneralCount"Type={1.3.6.1.4.1.641.6.4.1.1.1.2.1}Units={1.3.6.1.4.1.641.6.4.1.1.1.3.1}Value={1.3.6.1.4.1.641.6.4.1.1.1.4.1}>)",
      R"(<table id="PaperCount"Type={.1.3.6.1.4.1.641.6.4.2.1.1.2.1}Unit={.1.3.6.1.4.1.641.6.4.2.1.1.3.1}Value={.1.3.6.1.4.1.641.6.4.2.1.1.4.1}>)",
      R"(<table id="ScanCount"ScanType={.1.3.6.1.4.1.641.6.4.3.1.1.2.1}PaperSize={.1.3.6.1.4.1.641.6.4.3.1.1.3.1}Sides={.1.3.6.1.4.1.641.6.4.3.1.1.4.1}Sheets={.1.3.6.1.4.1.641.6.4.3.1.1.5.1}>)",
      R"(<table id="JobSizeCount"NumPageMin={.1.3.6.1.4.1.641.6.4.2.5.1.2.1}Jobs={.1.3.6.1.4.1.641.6.4.2.5.1.5.1}>)"};
  c.TotalOutput.Total =
      "[PaperCount/Type=65,Unit=4/Value | 0] +[PaperCount/Type=66,Unit=4/Value | 0] "
      "+[PaperCount/Type=17,Unit=4/Value] +[PaperCount/Type=33,Unit=4/Value | 0] "
      "+[PaperCount/Type=18,Unit=4/Value | 0] +[PaperCount/Type=34,Unit=4/Value | 0]";
  c.TotalOutput.Color = Sum({Lp(18, 4), Lp(34, 4), Lp(66, 4)});
  c.TotalOutput.Grayscale = Sum({Lp(17, 4, false), Lp(33, 4), Lp(65, 4)});
  c.TotalOutput.Duplex =
      "(" + c.TotalOutput.Total + " - (" +
      Sum({Lp(17, 3, false), Lp(33, 3), Lp(65, 3), Lp(18, 3), Lp(34, 3), Lp(66, 3)}) + ")) * 2";
  c.TotalOutput.Sheets =
      Sum({Lp(17, 3, false), Lp(33, 3), Lp(65, 3), Lp(18, 3), Lp(34, 3), Lp(66, 3)});
  c.TotalOutput.Jobs = "[JobSizeCount/NumPageMin=*/Jobs | 0]";
  c.TotalOutput.Vendor = {
      Jobs("USB Direct Jobs", "[GeneralCount/Type=28/Value]"),
  };
  static_cast<counterDefTotalOutput&>(c.Print) = LexmarkFunction(17, 18, true);
  static_cast<counterDefTotalOutput&>(c.Copy) = LexmarkFunction(33, 34, false);
  // Scanned images: one per one-sided sheet, two per two-sided sheet.
  c.Scan.Total = "[ScanCount/Sides=1/Sheets | 0] + [ScanCount/Sides=2/Sheets | 0] * 2";
  c.FaxSent.Total =
      "[ScanCount/ScanType=3,Sides=1/Sheets | 0] + [ScanCount/ScanType=3,Sides=2/Sheets | 0] * 2";
  c.FaxSent.Jobs = "[GeneralCount/Type=29/Value | 0]";
  c.Vendor = {Times("USB Direct Insertions", "[GeneralCount/Type=27/Value]")};
  d.Info.ModelName = "{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}";
  d.Info.FirmwareMib = ".1.3.6.1.4.1.641.6.3.3.1.7.1.3";
  d.Info.MemorySizeKb = kMemorySizeKb;
  d.Verify = std::move(verify);
  return d;
}

// ---------------------------------------------------------------------------------------------
// Ricoh (and its Savin, Nashuatec, Gestetner, infotec and Lanier badges): the engine counter
// table at 367.3.2.1.2.19.5.1, one row per counter with its type code (column 2) and value
// (column 9). Type codes read here: 800 all output, 700 fax received prints (part of 800);
// 10 total in normalised (A4) units; 101-104 copier and 201-204 printer pages (black, single
// colour, two-colour, full colour); 501 duplex sheets of all output, 502 large pages, 520 and
// 521 duplex sheets of copier and printer; 511-513 duplex sheets of fax received, storage and
// other prints; 301 fax pages received, 302 fax pages sent; 601-602 scanned images (black,
// colour).

std::string Rc(int type, bool withDefault = true) {
  return fmt::format("[CounterTable/Type={}/Value{}]", type, withDefault ? " | 0" : "");
}

DeviceDef Ricoh() {
  DeviceDef d;
  d.Name = "device_def_ricoh";
  d.Make = "(?i)RICOH|Savin|Nashuatec|Gestetner|infotec|Lanier";
  CounterDef& c = d.Counters;
  c.SNMPTable = {
      R"(<table id="CounterTable"Type={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.2}Value={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.9}>)"};
  c.TotalOutput.Total = "[CounterTable/Type=800/Value] -[CounterTable/Type=700/Value | 0]";
  c.TotalOutput.Color = Sum({Rc(104), Rc(204)});
  c.TotalOutput.Grayscale = Sum({Rc(101), Rc(201)});
  c.TotalOutput.Duplex = Rc(501) + " * 2";
  c.TotalOutput.Large = Rc(502);
  c.TotalOutput.Vendor = {
      Pages("Total (Normalized)", Rc(10, false)),
      Sheets("Duplex (sheets)", Rc(501, false)),
      Pages("Total Single Color", Sum({Rc(102), Rc(202)})),
      Pages("Total Two-Color", Sum({Rc(103), Rc(203)})),
  };
  c.Print.Total = Sum({Rc(201), Rc(202), Rc(203), Rc(204)});
  c.Print.Color = Rc(204);
  c.Print.Grayscale = Rc(201);
  c.Print.Duplex = Rc(521) + " * 2";
  c.Print.Vendor = {
      Pages("Printer Single Color", Rc(202, false)),
      Pages("Printer Two-color", Rc(203, false)),
  };
  c.Copy.Total = Sum({Rc(101), Rc(102), Rc(103), Rc(104)});
  c.Copy.Color = Rc(104);
  c.Copy.Grayscale = Rc(101);
  c.Copy.Duplex = Rc(520) + " * 2";
  c.Copy.Vendor = {
      Pages("Copy Single Color", Rc(102, false)),
      Pages("Copy Two-color", Rc(103, false)),
  };
  c.Scan.Total = Sum({Rc(601), Rc(602)});
  c.Scan.Color = Rc(602);
  c.Scan.Grayscale = Rc(601);
  c.FaxSent.Total = Rc(302);
  c.Vendor = {
      Pages("Fax Received", Rc(301, false)),
      Pages("Duplex (Fax Received)", Rc(511, false)),
      Pages("Duplex (Storage)", Rc(512, false)),
      Pages("Duplex (Misc)", Rc(513, false)),
  };
  d.Info.FirmwareMib = ".1.3.6.1.4.1.367.3.2.1.1.1.2.0";
  d.Info.MemorySizeKb = kMemorySizeKb;
  return d;
}

// ---------------------------------------------------------------------------------------------
// RISO ComColor and ORPHIS (sysDescr "Linux"): the total at 24807.1.2.2.3.1.0 and the counts per
// colour mode and paper size at 24807.1.2.2.3.3.1.<mode>.<size>, mode 2 full colour, 3 black,
// 4 mono colour; size 1 A3, 2 A4, 3 B4, 4 B5, 5 Foolscap, 6 irregular large, 7 irregular small.

constexpr const char* kRisoSizes[] = {
    "A3", "A4", "B4", "B5", "Foolscap", "Irregular size L", "Irregular size S"};

std::string Rs(int mode, int size) {
  return fmt::format("{{.1.3.6.1.4.1.24807.1.2.2.3.3.1.{}.{} | 0}}", mode, size);
}

std::string RisoModeSum(int mode) {
  std::string out;
  for (int size = 1; size <= 7; ++size) {
    if (!out.empty()) out += " + ";
    out += Rs(mode, size);
  }
  return out;
}

DeviceDef Riso() {
  DeviceDef d;
  d.Name = "device_def_riso";
  d.Make = "(?i)Linux";
  d.Model = "(?i)ComColor|ORPHIS|闪彩印王|Shan Cai Yin Wang";
  CounterDef& c = d.Counters;
  c.TotalOutput.Total = "{.1.3.6.1.4.1.24807.1.2.2.3.1.0}";
  c.TotalOutput.Color = RisoModeSum(2);
  c.TotalOutput.Grayscale = RisoModeSum(3);
  // A3, B4 and irregular large sizes in every colour mode.
  c.TotalOutput.Large = Sum(
      {Rs(2, 1), Rs(2, 3), Rs(2, 6), Rs(3, 1), Rs(3, 3), Rs(3, 6), Rs(4, 1), Rs(4, 3), Rs(4, 6)});
  const std::pair<int, const char*> modes[] = {{2, "Full color"}, {3, "Black"}, {4, "Mono color"}};
  for (const auto& [mode, label] : modes) {
    for (int size = 1; size <= 7; ++size) {
      c.TotalOutput.Vendor.push_back(
          Pages(fmt::format("{}: {}", label, kRisoSizes[size - 1]),
                fmt::format("{{.1.3.6.1.4.1.24807.1.2.2.3.3.1.{}.{}}}", mode, size)));
    }
  }
  d.Info.MemorySizeKb = kMemorySizeKb;
  d.Info.SerialNumber = ".1.3.6.1.4.1.24807.1.2.2.1.1.2.1.2.1";
  return d;
}

// ---------------------------------------------------------------------------------------------
// Samsung: the usage counter table at 236.11.5.11.53.11.2.1, one row per Function (1 print,
// 2 copy, 3 fax print, 6 report), Type (5 total usage, 20 large page usage; disjoint),
// Simplex_Duplex (1 simplex, 2 duplex) and Color_Mono (1 mono, 2 color).

std::string Ss(int function, int type, const std::string& more, bool withDefault = true) {
  return fmt::format("[CounterTable/Function={},Type={}{}/Value{}]", function, type, more,
                     withDefault ? " | 0" : "");
}

// The sum over the functions and types of the rows that also meet `more`.
std::string SamsungSum(std::initializer_list<int> functions, std::initializer_list<int> types,
                       const std::string& more) {
  std::string out;
  for (int t : types) {
    for (int f : functions) {
      if (!out.empty()) out += " + ";
      out += Ss(f, t, more);
    }
  }
  return out;
}

std::vector<counterDefVendor> SamsungLarge(std::initializer_list<int> functions) {
  return {
      Pages("Large Page Usage: Color Simplex",
            SamsungSum(functions, {20}, ",Simplex_Duplex=1,Color_Mono=2")),
      Pages("Large Page Usage: Color Duplex",
            SamsungSum(functions, {20}, ",Simplex_Duplex=2,Color_Mono=2")),
      Pages("Large Page Usage: Mono Simplex",
            SamsungSum(functions, {20}, ",Simplex_Duplex=1,Color_Mono=1")),
      Pages("Large Page Usage: Mono Duplex",
            SamsungSum(functions, {20}, ",Simplex_Duplex=2,Color_Mono=1")),
  };
}

counterDefTotalOutput SamsungFunction(int f, bool required) {
  counterDefTotalOutput g;
  g.Total = Ss(f, 5, "", !required) + " + " + Ss(f, 20, "");
  g.Color = SamsungSum({f}, {5, 20}, ",Color_Mono=2");
  g.Grayscale = SamsungSum({f}, {5, 20}, ",Color_Mono=1");
  g.Duplex = SamsungSum({f}, {5, 20}, ",Simplex_Duplex=2");
  g.Large = Ss(f, 20, "");
  g.Vendor = SamsungLarge({f});
  return g;
}

DeviceDef Samsung() {
  DeviceDef d;
  d.Name = "device_def_samsung";
  d.Make = "(?i)Samsung";
  CounterDef& c = d.Counters;
  c.SNMPTable = {
      R"(<table id="CounterTable"Function={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.2.1}Type={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.3.1}Simplex_Duplex={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.5.1}Color_Mono={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.6.1}Value={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.7.1}>)"};
  c.TotalOutput.Total =
      "[CounterTable/Function=1,Type=5/Value] +[CounterTable/Function=2,Type=5/Value | 0] "
      "+[CounterTable/Function=3,Type=5/Value | 0] +[CounterTable/Function=6,Type=5/Value | 0] "
      "+[CounterTable/Function=1,Type=20/Value | 0] +[CounterTable/Function=2,Type=20/Value | 0] "
      "+[CounterTable/Function=3,Type=20/Value | 0] +[CounterTable/Function=6,Type=20/Value | "
      "0]";
  c.TotalOutput.Color = SamsungSum({1, 2, 3, 6}, {5, 20}, ",Color_Mono=2");
  c.TotalOutput.Grayscale = SamsungSum({1, 2, 3, 6}, {5, 20}, ",Color_Mono=1");
  c.TotalOutput.Duplex = SamsungSum({1, 2, 3, 6}, {5, 20}, ",Simplex_Duplex=2");
  c.TotalOutput.Large = SamsungSum({1, 2, 3, 6}, {20}, "");
  c.TotalOutput.Vendor = SamsungLarge({1, 2, 3, 6});
  static_cast<counterDefTotalOutput&>(c.Print) = SamsungFunction(1, true);
  static_cast<counterDefTotalOutput&>(c.Copy) = SamsungFunction(2, false);
  // The report pages (function 6).
  c.Vendor = {
      Pages("Total Usage: Report Mono Simplex", Ss(6, 5, ",Simplex_Duplex=1,Color_Mono=1")),
      Pages("Total Usage: Report Mono Duplex", Ss(6, 5, ",Simplex_Duplex=2,Color_Mono=1")),
      Pages("Total Usage: Report Color Simplex", Ss(6, 5, ",Simplex_Duplex=1,Color_Mono=2")),
      Pages("Total Usage: Report Color Duplex", Ss(6, 5, ",Simplex_Duplex=2,Color_Mono=2")),
      Pages("Total Usage: Report Total Impressions", Ss(6, 5, "")),
      Pages("Large Page Usage: Report Mono Simplex", Ss(6, 20, ",Simplex_Duplex=1,Color_Mono=1")),
      Pages("Large Page Usage: Report Mono Duplex", Ss(6, 20, ",Simplex_Duplex=2,Color_Mono=1")),
      Pages("Large Page Usage: Report Color Simplex", Ss(6, 20, ",Simplex_Duplex=1,Color_Mono=2")),
      Pages("Large Page Usage: Report Color Duplex", Ss(6, 20, ",Simplex_Duplex=2,Color_Mono=2")),
      Pages("Large Page Usage: Report Total Impressions", Ss(6, 20, "")),
  };
  d.Info.MemorySizeKb = kMemorySizeKb;
  return d;
}

// ---------------------------------------------------------------------------------------------
// SHARP: the counter table at 2385.1.1.19.2.1, one row per counter with its name (column 4) and
// value (column 3), selected by the names the device publishes ("Black & White Print Count",
// "Full Color Copy Count", "Scan to E-mail/FTP" ...).

std::string Sc(const std::string& name, bool withDefault = true) {
  return fmt::format("[CounterTable/Name={}/Value{}]", name, withDefault ? " | 0" : "");
}

DeviceDef Sharp() {
  DeviceDef d;
  d.Name = "device_def_sharp";
  d.Make = "(?i)SHARP";
  CounterDef& c = d.Counters;
  c.SNMPTable = {
      R"(<table id="CounterTable"Name={.1.3.6.1.4.1.2385.1.1.19.2.1.4}Value={.1.3.6.1.4.1.2385.1.1.19.2.1.3}>)"};
  c.TotalOutput.Total =
      "[CounterTable/Name=Full Color Total Count/Value | 0] +[CounterTable/Name=Black & White "
      "Total Count/Value] +[CounterTable/Name=Single Color Total Count/Value | 0] "
      "+[CounterTable/Name=Two Color Total Count/Value | 0]";
  c.TotalOutput.Color = Sc("Full Color Total Count");
  c.TotalOutput.Grayscale = Sc("Black & White Total Count", false);
  c.TotalOutput.Duplex = Sc("Duplex");
  c.TotalOutput.Vendor = {
      Pages("Single Color", Sc("Single Color Total Count", false)),
      Pages("Two Color", Sc("Two Color Total Count", false)),
  };
  c.Print.Total = Sum({Sc("Black & White Print Count", false), Sc("Full Color Print Count"),
                       Sc("Single Color Print Count"), Sc("Two Color Print Count")});
  c.Print.Color = Sc("Full Color Print Count");
  c.Print.Grayscale = Sc("Black & White Print Count", false);
  c.Copy.Total = Sum({Sc("Black & White Copy Count"), Sc("Full Color Copy Count"),
                      Sc("Single Color Copy Count"), Sc("Two Color Copy Count")});
  c.Copy.Color = Sc("Full Color Copy Count");
  c.Copy.Grayscale = Sc("Black & White Copy Count");
  c.Copy.Vendor = {
      Pages("Single Color", Sc("Single Color Copy Count", false)),
      Pages("Two Color", Sc("Two Color Copy Count", false)),
  };
  // Scans sent by e-mail or FTP and scans stored on the hard disk.
  c.Scan.Total = Sum({Sc(R"(Scan to E-mail\/FTP)"), Sc("Scan to HDD")});
  c.Scan.Color = Sum({Sc("Full Color Scanner Count"), Sc("Full Color Scan to HDD Count")});
  c.Scan.Grayscale =
      Sum({Sc("Black & White Scanner Count"), Sc("Black & White Scan to HDD Count")});
  return d;
}

// ---------------------------------------------------------------------------------------------
// Toshiba e-STUDIO and the OKI models built on it: the counter table at
// 1129.2.3.50.1.3.21.6.1.<group>.1.<item>. Output groups: 2 all output, 3 print, 4 copy, 5 fax
// received, 6 list; scan groups: 7 copy, 8 network, 9 fax. Items: 1 full colour, 2 two colour,
// 3 black, 4 total, 5-7 small (colour, two colour, black), 8-10 large (colour, two colour,
// black), 11 sheets, 12 large sheets, 13 small sheets, 14 duplex pages.

std::string Tc(int group, int item, bool withDefault = true) {
  return fmt::format("{{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.{}.1.{}{}}}", group, item,
                     withDefault ? " | 0" : "");
}

std::vector<counterDefVendor> ToshibaSizes(int g) {
  return {
      Pages("Two Color", Tc(g, 2, false)),       Pages("Small Color", Tc(g, 5, false)),
      Pages("Small Two Color", Tc(g, 6, false)), Pages("Small Black", Tc(g, 7, false)),
      Pages("Large Color", Tc(g, 8, false)),     Pages("Large Two Color", Tc(g, 9, false)),
      Pages("Large Black", Tc(g, 10, false)),    Pages("Sheets Large", Tc(g, 12, false)),
      Pages("Sheets Small", Tc(g, 13, false)),
  };
}

counterDefTotalOutput ToshibaGroup(int g, bool required) {
  counterDefTotalOutput out;
  out.Total = Tc(g, 4, !required);
  out.Color = Tc(g, 1);
  out.Grayscale = Tc(g, 3);
  out.Duplex = Tc(g, 14);
  out.Large = Sum({Tc(g, 8), Tc(g, 9), Tc(g, 10)});
  out.Sheets = Tc(g, 11);
  out.Vendor = ToshibaSizes(g);
  return out;
}

DeviceDef Toshiba() {
  DeviceDef d;
  d.Name = "device_def_toshiba";
  d.Make = "(?i)Toshiba|OKI";
  CounterDef& c = d.Counters;
  c.TotalOutput = ToshibaGroup(2, true);
  c.TotalOutput.Total = "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.4}";
  static_cast<counterDefTotalOutput&>(c.Print) = ToshibaGroup(3, false);
  static_cast<counterDefTotalOutput&>(c.Copy) = ToshibaGroup(4, false);
  c.Scan.Total = Sum({Tc(7, 4), Tc(8, 4), Tc(9, 4)});
  c.Scan.Color = Sum({Tc(7, 1), Tc(8, 1)});
  c.Scan.Grayscale = Sum({Tc(7, 3), Tc(8, 3), Tc(9, 3)});
  c.Scan.Vendor = {
      Pages("Copy Color", Tc(7, 1, false)),
      Pages("Copy Two Color", Tc(7, 2, false)),
      Pages("Copy Black", Tc(7, 3, false)),
      Pages("Fax Received Black", Tc(9, 3, false)),
      Pages("Copy Small Color", Tc(7, 5, false)),
      Pages("Copy Small Two Color", Tc(7, 6, false)),
      Pages("Copy Small Black", Tc(7, 7, false)),
      Pages("Network Small Color", Tc(8, 5, false)),
      Pages("Network Small Black", Tc(8, 7, false)),
      Pages("Fax Received Small Black", Tc(9, 7, false)),
      Pages("Copy Large Color", Tc(7, 8, false)),
      Pages("Copy Large Two Color", Tc(7, 9, false)),
      Pages("Copy Large Black", Tc(7, 10, false)),
      Pages("Network Large Color", Tc(8, 8, false)),
      Pages("Network Large Black", Tc(8, 10, false)),
      Pages("Fax Received Large Black", Tc(9, 10, false)),
  };
  // Fax pages sent: the originals scanned for fax.
  c.FaxSent.Total = Tc(9, 4);
  c.Vendor = {
      Pages("Fax Received Black", Tc(5, 3, false)),
      Pages("Fax Received Small Black", Tc(5, 7, false)),
      Pages("Fax Received Large Black", Tc(5, 10, false)),
      Pages("Fax Received Sheets Total", Tc(5, 11, false)),
      Pages("Fax Received Sheets Large", Tc(5, 12, false)),
      Pages("Fax Received Sheets Small", Tc(5, 13, false)),
      Pages("List Black", Tc(6, 3, false)),
      Pages("List Small Black", Tc(6, 7, false)),
      Pages("List Large Black", Tc(6, 10, false)),
      Pages("List Sheets Total", Tc(6, 11, false)),
      Pages("List Sheets Large", Tc(6, 12, false)),
      Pages("List Sheets Small", Tc(6, 13, false)),
  };
  d.Info.FirmwareMib = ".1.3.6.1.4.1.1129.2.3.50.1.2.4.1.8.1.1";
  d.Info.MemorySizeKb = kMemorySizeKb;
  return d;
}

// ---------------------------------------------------------------------------------------------

enum class Kind { kProbe, kCollector };

Catalogue Build(Kind kind) {
  Catalogue cat;
  cat.emptyDescriptionError =
      kind == Kind::kProbe ? "Got empty device description" : "got empty device description";
  cat.Register(Canon());
  cat.Register(Default());
  cat.Register(kind == Kind::kProbe ? Fujifilm() : Epson());
  cat.Register(Hp());
  cat.Register(HpM277());
  cat.Register(Konica(kind == Kind::kProbe ? "(?i)Konica|Minolta|Develop" : "(?i)Konica|Minolta"));
  cat.Register(Kyocera());
  cat.Register(LexmarkBasic());
  cat.Register(LexmarkStandard("device_def_lexmark_standard_rebadged_to_ff", "(?i)FUJIFILM",
                               verifyLexmarkRebadgedToFujifilm));
  cat.Register(
      LexmarkStandard("device_def_lexmark_standard", "(?i)Lexmark", verifyLexmarkStandard));
  cat.Register(Ricoh());
  cat.Register(Riso());
  cat.Register(Samsung());
  cat.Register(Sharp());
  cat.Register(Toshiba());
  cat.Register(Xerox());
  return cat;
}

}  // namespace

const Catalogue& probeCatalogue() {
  static const Catalogue cat = Build(Kind::kProbe);
  return cat;
}

const Catalogue& collectorCatalogue() {
  static const Catalogue cat = Build(Kind::kCollector);
  return cat;
}

}  // namespace cv::snmpdeviceinfo
