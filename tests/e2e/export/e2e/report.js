// Test pages report to the test through the console, which the test build mirrors to stdout.
function e2eReport(name, data) {
  console.log('E2E ' + JSON.stringify(Object.assign({ name: name }, data || {})));
}
