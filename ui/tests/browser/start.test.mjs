import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, startServer } from "./harness.mjs";

describe("the page in a browser", () => {
  let server, url, browser;
  before(async () => {
    ({ server, url } = await startServer());
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });

  it("renders the launcher's title", async () => {
    const { page, context, errors } = await openPage(browser, url);
    assert.equal(await page.title(), "Quorvale Launcher");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("shows the failure text of a native call unchanged", async () => {
    const { page, context } = await openPage(browser, url, {
      handlers: {
        get_state: () => {
          throw "settings <b>gone</b>";
        },
      },
    });
    const body = await page.locator("body").innerText();
    assert.match(body, /settings <b>gone<\/b>/);
    await context.close();
  });
});
