// The printer attributes that Get-Printer-Attributes decodes into: one record for the whole
// printer attributes group, and the operation attributes of the request itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "ipp/ipp.h"
#include "ipp/values.h"

namespace cv::ippclient {

// The operation attributes of Get-Printer-Attributes, in wire order. Nothing is omitted, so
// requesting-user-name always goes out, empty; an empty RequestedAttributes fails the encoding.
struct getPrinterAttrOperationAttributes {
  // Holds a charset value. The Describe calls below put it first and AttributesNaturalLanguage
  // second, which is the order IPP requires at the head of an operation attributes group, so keep
  // that order when adding fields.
  std::string AttributesCharset;
  std::string AttributesNaturalLanguage;
  // The target printer's URI, sent with the uri value tag. It is carried as an attribute inside
  // the message, separate from the HTTP URL that getHttpURI derives for the request.
  std::string PrinterURI;
  std::string RequestingUserName;
  // Hyphenated IPP attribute names, such as "printer-name" or "media-ready". These are the same
  // strings as the Attr entries of PrinterAttributes, not its field names.
  std::vector<std::string> RequestedAttributes;

  // The record's qualified name as a constant string. Keep it in step with the namespace and
  // struct name if either is renamed.
  static constexpr std::string_view kTypeName = "ippclient.getPrinterAttrOperationAttributes";
  // Templated on the visitor, so one description serves every codec that walks the record. Because
  // the method is const, each field reaches the visitor by const reference.
  template <typename V>
  void Describe(V& v) const {
    // Each Field call gives four things: the field's name, its JSON key, the JSON option
    // json::kNone, and the IPP attribute name with its value tag. Changing the Attr string changes
    // what goes on the wire; renaming the C++ member does not.
    v.Field("AttributesCharset", "attributesCharset", AttributesCharset, json::kNone,
            ipp::Attr{"attributes-charset", ipp::ValueTag::kCharset});
    v.Field("AttributesNaturalLanguage", "attributesNaturalLanguage", AttributesNaturalLanguage,
            json::kNone, ipp::Attr{"attributes-natural-language", ipp::ValueTag::kNaturalLanguage});
    v.Field("PrinterURI", "printerURI", PrinterURI, json::kNone,
            ipp::Attr{"printer-uri", ipp::ValueTag::kUri});
    v.Field("RequestingUserName", "requestingUserName", RequestingUserName, json::kNone,
            ipp::Attr{"requesting-user-name", ipp::ValueTag::kNameWithoutLanguage});
    v.Field("RequestedAttributes", "requestedAttributes", RequestedAttributes, json::kNone,
            ipp::Attr{"requested-attributes", ipp::ValueTag::kKeyword});
  }
};

// The printer attributes group. The value tags matter only when the record is encoded (tests,
// fakes); decoding follows each field's type. Attributes of several groups decode into one
// record: single values are replaced, lists appended.
struct PrinterAttributes {
  // A single-valued field. If several groups carry charset-configured, the last one decoded is the
  // one kept.
  std::string CharsetConfigured;
  // A list field. Values from every group are appended in the order they arrive, so two groups
  // sending ["utf-8"] and ["us-ascii"] leave both entries here.
  std::vector<std::string> CharsetSupported;
  // A plain bool defaults to false, so an absent color-supported cannot be told apart from a
  // printer that sent false. PrinterIsAcceptingJobs uses ipp::Boolean to make that distinction.
  bool ColorSupported = false;
  std::vector<std::string> CompressionSupported;
  std::string DocumentFormatDefault;
  std::vector<std::string> DocumentFormatSupported;
  std::vector<std::string> GeneratedNaturalLanguageSupported;
  std::vector<std::string> IPPVersionsSupported;
  std::vector<std::string> JobPasswordEncryptionSupported;
  // Like the other int64_t scalars, this stays 0 when the printer omits the attribute.
  int64_t JobPasswordSupported = 0;
  std::vector<std::string> MediaColSupported;
  std::vector<std::string> MediaReady;
  std::vector<std::string> MediaSourceSupported;
  std::vector<std::string> MediaSupported;
  std::vector<std::string> MediaTypeSupported;
  std::vector<std::string> MediaDefault;
  bool MultipleDocumentJobsSupported = false;
  int64_t MultipleOperationTimeout = 0;
  std::string NaturalLanguageConfigured;
  // Raw operation codes as the printer listed them. A printer that supports Get-Printer-Attributes
  // includes kOperationGetPrinterAttributes (0x000B) here.
  std::vector<int64_t> OperationsSupported;
  std::vector<int64_t> FinishingsSupported;
  // The enum is kept as its wire integer; no mapping to names happens in this record.
  int64_t OrientationRequestedDefault = 0;
  std::vector<int64_t> OrientationRequestedSupported;
  // Pages per minute for monochrome output; PagesPerMinuteColor holds the colour figure.
  int64_t PagePerMinute = 0;
  int64_t PagesPerMinuteColor = 0;
  std::vector<std::string> PDFVersionsSupported;
  std::string PdlOverrideSupported;
  std::string PrintColorModeDefault;
  std::vector<std::string> PrintColorModeSupported;
  std::string PrinterDeviceID;
  std::string PrinterDriverInstaller;
  std::string PrinterInfo;
  ipp::Boolean PrinterIsAcceptingJobs;  // IsSet() when the printer sent it
  std::string PrinterLocation;
  std::string PrinterMakeModel;
  std::string PrinterMessageFromOperator;
  std::string PrinterMoreInfo;
  std::string PrinterMoreInfoManufacturer;
  std::string PrinterName;
  // The printer-state enum as a raw integer. It is 0 only when the printer did not send it.
  int64_t PrinterState = 0;
  std::string PrinterStateMessage;
  // Appended across groups like every list, so repeated reasons from several groups are not merged
  // into one entry.
  std::vector<std::string> PrinterStateReasons;
  // Read from printer-up-time as an integer count, with no conversion to a time type.
  int64_t PrinterUptime = 0;
  std::vector<std::string> PrinterURISupported;
  std::string PrinterUUIDstring;
  int64_t QueuedJobCount = 0;
  std::vector<std::string> ReferenceURISchemesSupported;
  std::vector<std::string> SidesSupported;
  std::vector<std::string> URIAuthenticationSupported;
  std::vector<std::string> URISecuritySupported;
  // An IPP rangeOfInteger: the lowest and highest copy counts the printer accepts, kept in one
  // value rather than as two fields.
  ipp::RangeOfInteger CopiesSupported;
  int64_t CopiesDefault = 0;
  std::string DeviceURI;
  // Each element is an IPP resolution: cross-feed and feed values plus their units. Multiple
  // values are appended across groups.
  std::vector<ipp::Resolution> PrinterResolutionSupported;
  // A single resolution. A later group's printer-resolution-default replaces an earlier one.
  ipp::Resolution PrinterResolutionDefault;

  // Names the printer attributes record in the same form as the operation attributes record.
  static constexpr std::string_view kTypeName = "ippclient.PrinterAttributes";
  template <typename V>
  void Describe(V& v) const {
    // The calls follow the order of the member declarations. When the record is encoded for tests
    // or fakes, the value tag on each Attr is what gets written; decoding reads into the field's
    // C++ type.
    v.Field("CharsetConfigured", "charsetConfigured", CharsetConfigured, json::kNone,
            ipp::Attr{"charset-configured", ipp::ValueTag::kCharset});
    v.Field("CharsetSupported", "charsetSupported", CharsetSupported, json::kNone,
            ipp::Attr{"charset-supported", ipp::ValueTag::kCharset});
    v.Field("ColorSupported", "colorSupported", ColorSupported, json::kNone,
            ipp::Attr{"color-supported", ipp::ValueTag::kBoolean});
    v.Field("CompressionSupported", "compressionSupported", CompressionSupported, json::kNone,
            ipp::Attr{"compression-supported", ipp::ValueTag::kKeyword});
    v.Field("DocumentFormatDefault", "documentFormatDefault", DocumentFormatDefault, json::kNone,
            ipp::Attr{"document-format-default", ipp::ValueTag::kMimeMediaType});
    v.Field("DocumentFormatSupported", "documentFormatSupported", DocumentFormatSupported,
            json::kNone, ipp::Attr{"document-format-supported", ipp::ValueTag::kMimeMediaType});
    v.Field("GeneratedNaturalLanguageSupported", "generatedNaturalLanguageSupported",
            GeneratedNaturalLanguageSupported, json::kNone,
            ipp::Attr{"generated-natural-language-supported", ipp::ValueTag::kKeyword});
    v.Field("IPPVersionsSupported", "ippVersionsSupported", IPPVersionsSupported, json::kNone,
            ipp::Attr{"ipp-versions-supported", ipp::ValueTag::kKeyword});
    v.Field("JobPasswordEncryptionSupported", "jobPasswordEncryptionSupported",
            JobPasswordEncryptionSupported, json::kNone,
            ipp::Attr{"job-password-encryption-supported", ipp::ValueTag::kKeyword});
    v.Field("JobPasswordSupported", "jobPasswordSupported", JobPasswordSupported, json::kNone,
            ipp::Attr{"job-password-supported", ipp::ValueTag::kInteger});
    v.Field("MediaColSupported", "mediaColSupported", MediaColSupported, json::kNone,
            ipp::Attr{"media-col-supported", ipp::ValueTag::kKeyword});
    v.Field("MediaReady", "mediaReady", MediaReady, json::kNone,
            ipp::Attr{"media-ready", ipp::ValueTag::kKeyword});
    v.Field("MediaSourceSupported", "mediaSourceSupported", MediaSourceSupported, json::kNone,
            ipp::Attr{"media-source-supported", ipp::ValueTag::kKeyword});
    v.Field("MediaSupported", "mediaSupported", MediaSupported, json::kNone,
            ipp::Attr{"media-supported", ipp::ValueTag::kKeyword});
    v.Field("MediaTypeSupported", "mediaTypeSupported", MediaTypeSupported, json::kNone,
            ipp::Attr{"media-type-supported", ipp::ValueTag::kKeyword});
    v.Field("MediaDefault", "mediaDefault", MediaDefault, json::kNone,
            ipp::Attr{"media-default", ipp::ValueTag::kKeyword});
    v.Field("MultipleDocumentJobsSupported", "multipleDocumentJobsSupported",
            MultipleDocumentJobsSupported, json::kNone,
            ipp::Attr{"multiple-document-jobs-supported", ipp::ValueTag::kBoolean});
    // The wire name is multiple-operation-time-out, with a hyphen inside "time-out" that the field
    // name lacks.
    v.Field("MultipleOperationTimeout", "multipleOperationTimeout", MultipleOperationTimeout,
            json::kNone, ipp::Attr{"multiple-operation-time-out", ipp::ValueTag::kInteger});
    v.Field("NaturalLanguageConfigured", "naturalLanguageConfigured", NaturalLanguageConfigured,
            json::kNone, ipp::Attr{"natural-language-configured", ipp::ValueTag::kKeyword});
    v.Field("OperationsSupported", "operationsSupported", OperationsSupported, json::kNone,
            ipp::Attr{"operations-supported", ipp::ValueTag::kEnum});
    v.Field("FinishingsSupported", "finishingsSupported", FinishingsSupported, json::kNone,
            ipp::Attr{"finishings-supported", ipp::ValueTag::kEnum});
    v.Field("OrientationRequestedDefault", "orientationRequestedDefault",
            OrientationRequestedDefault, json::kNone,
            ipp::Attr{"orientation-requested-default", ipp::ValueTag::kEnum});
    v.Field("OrientationRequestedSupported", "orientationRequestedSupported",
            OrientationRequestedSupported, json::kNone,
            ipp::Attr{"orientation-requested-supported", ipp::ValueTag::kEnum});
    // The field name is singular but it binds to the plural wire attribute pages-per-minute.
    v.Field("PagePerMinute", "pagePerMinute", PagePerMinute, json::kNone,
            ipp::Attr{"pages-per-minute", ipp::ValueTag::kInteger});
    v.Field("PagesPerMinuteColor", "pagesPerMinuteColor", PagesPerMinuteColor, json::kNone,
            ipp::Attr{"pages-per-minute-color", ipp::ValueTag::kInteger});
    v.Field("PDFVersionsSupported", "pdfVersionsSupported", PDFVersionsSupported, json::kNone,
            ipp::Attr{"pdf-versions-supported", ipp::ValueTag::kKeyword});
    v.Field("PdlOverrideSupported", "pdlOverrideSupported", PdlOverrideSupported, json::kNone,
            ipp::Attr{"pdl-override-supported", ipp::ValueTag::kKeyword});
    v.Field("PrintColorModeDefault", "printColorModeDefault", PrintColorModeDefault, json::kNone,
            ipp::Attr{"print-color-mode-default", ipp::ValueTag::kKeyword});
    v.Field("PrintColorModeSupported", "printColorModeSupported", PrintColorModeSupported,
            json::kNone, ipp::Attr{"print-color-mode-supported", ipp::ValueTag::kKeyword});
    v.Field("PrinterDeviceID", "printerDeviceID", PrinterDeviceID, json::kNone,
            ipp::Attr{"printer-device-id", ipp::ValueTag::kTextWithoutLanguage});
    v.Field("PrinterDriverInstaller", "printerDriverInstaller", PrinterDriverInstaller, json::kNone,
            ipp::Attr{"printer-driver-installer", ipp::ValueTag::kKeyword});
    v.Field("PrinterInfo", "printerInfo", PrinterInfo, json::kNone,
            ipp::Attr{"printer-info", ipp::ValueTag::kTextWithoutLanguage});
    v.Field("PrinterIsAcceptingJobs", "printerIsAcceptingJobs", PrinterIsAcceptingJobs, json::kNone,
            ipp::Attr{"printer-is-accepting-jobs", ipp::ValueTag::kBoolean});
    v.Field("PrinterLocation", "printerLocation", PrinterLocation, json::kNone,
            ipp::Attr{"printer-location", ipp::ValueTag::kTextWithoutLanguage});
    // Binds to printer-make-and-model; the field name drops "and".
    v.Field("PrinterMakeModel", "printerMakeModel", PrinterMakeModel, json::kNone,
            ipp::Attr{"printer-make-and-model", ipp::ValueTag::kTextWithoutLanguage});
    v.Field("PrinterMessageFromOperator", "printerMessageFromOperator", PrinterMessageFromOperator,
            json::kNone,
            ipp::Attr{"printer-message-from-operator", ipp::ValueTag::kTextWithoutLanguage});
    v.Field("PrinterMoreInfo", "printerMoreInfo", PrinterMoreInfo, json::kNone,
            ipp::Attr{"printer-more-info", ipp::ValueTag::kKeyword});
    v.Field("PrinterMoreInfoManufacturer", "printerMoreInfoManufacturer",
            PrinterMoreInfoManufacturer, json::kNone,
            ipp::Attr{"printer-more-info-manufacturer", ipp::ValueTag::kKeyword});
    v.Field("PrinterName", "printerName", PrinterName, json::kNone,
            ipp::Attr{"printer-name", ipp::ValueTag::kTextWithoutLanguage});
    // Tagged as an enum, so an encoded record sends the raw integer held in PrinterState.
    v.Field("PrinterState", "printerState", PrinterState, json::kNone,
            ipp::Attr{"printer-state", ipp::ValueTag::kEnum});
    v.Field("PrinterStateMessage", "printerStateMessage", PrinterStateMessage, json::kNone,
            ipp::Attr{"printer-state-message", ipp::ValueTag::kTextWithoutLanguage});
    v.Field("PrinterStateReasons", "printerStateReasons", PrinterStateReasons, json::kNone,
            ipp::Attr{"printer-state-reasons", ipp::ValueTag::kKeyword});
    // Binds to printer-up-time, which is hyphenated where the field name is not.
    v.Field("PrinterUptime", "printerUptime", PrinterUptime, json::kNone,
            ipp::Attr{"printer-up-time", ipp::ValueTag::kInteger});
    v.Field("PrinterURISupported", "printerURISupported", PrinterURISupported, json::kNone,
            ipp::Attr{"printer-uri-supported", ipp::ValueTag::kKeyword});
    // Binds to printer-uuid; the "string" in the field name does not appear on the wire.
    v.Field("PrinterUUIDstring", "printerUUIDstring", PrinterUUIDstring, json::kNone,
            ipp::Attr{"printer-uuid", ipp::ValueTag::kKeyword});
    v.Field("QueuedJobCount", "queuedJobCount", QueuedJobCount, json::kNone,
            ipp::Attr{"queued-job-count", ipp::ValueTag::kInteger});
    v.Field("ReferenceURISchemesSupported", "referenceURISchemesSupported",
            ReferenceURISchemesSupported, json::kNone,
            ipp::Attr{"reference-uri-schemes-supported", ipp::ValueTag::kKeyword});
    v.Field("SidesSupported", "sidesSupported", SidesSupported, json::kNone,
            ipp::Attr{"sides-supported", ipp::ValueTag::kKeyword});
    v.Field("URIAuthenticationSupported", "uriAuthenticationSupported", URIAuthenticationSupported,
            json::kNone, ipp::Attr{"uri-authentication-supported", ipp::ValueTag::kKeyword});
    v.Field("URISecuritySupported", "uriSecuritySupported", URISecuritySupported, json::kNone,
            ipp::Attr{"uri-security-supported", ipp::ValueTag::kKeyword});
    // Tagged kRangeOfInteger to match the ipp::RangeOfInteger field, so the encoder writes a lower
    // and an upper bound.
    v.Field("CopiesSupported", "copiesSupported", CopiesSupported, json::kNone,
            ipp::Attr{"copies-supported", ipp::ValueTag::kRangeOfInteger});
    v.Field("CopiesDefault", "copiesDefault", CopiesDefault, json::kNone,
            ipp::Attr{"copies-default", ipp::ValueTag::kRangeOfInteger});
    v.Field("DeviceURI", "deviceURI", DeviceURI, json::kNone,
            ipp::Attr{"device-uri", ipp::ValueTag::kKeyword});
    // A resolution list. An encoded record writes one printer-resolution-supported attribute
    // carrying every element of the vector.
    v.Field("PrinterResolutionSupported", "printerResolutionSupported", PrinterResolutionSupported,
            json::kNone, ipp::Attr{"printer-resolution-supported", ipp::ValueTag::kResolution});
    v.Field("PrinterResolutionDefault", "printerResolutionDefault", PrinterResolutionDefault,
            json::kNone, ipp::Attr{"printer-resolution-default", ipp::ValueTag::kResolution});
  }
};

}  // namespace cv::ippclient
