// What the builder stores of an HTML page and which inline scripts it hashes.
#include "html_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_failure.h"
#include "main/pages/nonce_placeholders.h"

namespace korvi {
namespace {

using page_table::prepare_html_page;

// The exact attribute text expected on each rewritten style element: nonce= with the style
// placeholder in double quotes.
const std::string kNonce = std::string("nonce=\"") + kStyleNoncePlaceholder + "\"";

// An existing nonce attribute, whether quoted, single-quoted or bare, is replaced where it stands
// and later attributes stay put. Without one, the attribute goes after the last attribute, or
// after the slash of "<style/>". Style elements under svg and template count. The same text inside
// a script, a comment, an attribute value or a textarea is left alone.
TEST(HtmlPage, StyleElementsGetTheNoncePlaceholder) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"<style>a{}</style>", "<style " + kNonce + ">a{}</style>"},
      {"<STYLE media=\"print\">a{}</STYLE>", "<STYLE media=\"print\" " + kNonce + ">a{}</STYLE>"},
      {"<style nonce=\"old\">a{}</style>", "<style " + kNonce + ">a{}</style>"},
      {"<style nonce='old' id=x>a{}</style>", "<style " + kNonce + " id=x>a{}</style>"},
      {"<style nonce>a{}</style>", "<style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\">a{}</style>"},
      {"<style/>", "<style/ " + kNonce + ">"},
      {"<p>x</p><svg><style>c{}</style></svg>", "<p>x</p><svg><style " + kNonce + ">c{}</style></svg>"},
      {"<template><style>t{}</style></template>", "<template><style " + kNonce + ">t{}</style></template>"},
      // Not style elements: text that looks like one, in a script, a comment or an attribute.
      {"<script>var s = '<style>';</script>", "<script>var s = '<style>';</script>"},
      {"<!-- <style>a{}</style> -->", "<!-- <style>a{}</style> -->"},
      {"<p title=\"<style>\">x</p>", "<p title=\"<style>\">x</p>"},
      {"<textarea><style>a{}</style></textarea>", "<textarea><style>a{}</style></textarea>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(prepare_html_page(c.in, "page.html").text, c.out);
  }
}

// In the expected order, a script with src is skipped even when it has a body, and so is an empty
// one. A JSON-typed script is still taken, and scripts under template and svg count while the
// commented one does not. The split "</scr" + "ipt>" does not end its element. CRLF in a taken
// script becomes LF, while the stored page text keeps it.
TEST(HtmlPage, InlineScriptsAreTakenInDocumentOrder) {
  const std::string page =
      "<!DOCTYPE html><html><head><script>one()</script><script src=\"/x.js\">ignored()</script>"
      "<script></script><script type=\"application/json\">{\"two\":2}</script></head>"
      "<body><template><script>three()</script></template><svg><script>four()</script></svg>"
      "<!-- <script>not()</script> --><script>five(\"</scr\" + \"ipt>\")</script>"
      "<script>six\r\n()\r\n</script></body></html>";
  auto result = prepare_html_page(page, "page.html");
  EXPECT_THAT(result.scripts, ::testing::ElementsAre("one()", "{\"two\":2}", "three()", "four()",
                                                     "five(\"</scr\" + \"ipt>\")", "six\n()\n"));
  EXPECT_EQ(result.text, page);  // no style element: stored byte for byte
}

// Either placeholder already in the text makes prepare_html_page throw BuildFailure, and its
// message names the path passed in. ADD_FAILURE is reached only if the call returns.
TEST(HtmlPage, RefusesAPageThatAlreadyHoldsAPlaceholder) {
  for (const char* word : {kScriptNoncePlaceholder, kStyleNoncePlaceholder}) {
    try {
      prepare_html_page(std::string("<p>") + word + "</p>", "out/ko/page.html");
      ADD_FAILURE() << "accepted " << word;
    } catch (const page_table::BuildFailure& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("out/ko/page.html"));
    }
  }
}

}  // namespace
}  // namespace korvi
