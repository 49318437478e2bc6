// The render page's own key dialog: the key typed in it goes to the add-on's SaveApiKey and nowhere else.
"use strict";
(function (quor) {
  const { texts } = quor;

  function attach(document, bridge) {
    const $ = (id) => document.getElementById(id);
    const dialog = $("key-dialog");
    const form = $("key-dialog-form");
    const field = $("key-dialog-field");
    const error = $("key-dialog-error");
    const cancel = $("key-dialog-cancel");
    const save = $("key-dialog-save");
    let saving = false;

    function open() {
      error.textContent = "";
      field.value = "";
      if (!dialog.open) dialog.showModal();
      field.focus();
    }

    async function saveTypedKey() {
      error.textContent = "";
      save.disabled = true;
      let saved = false;
      saving = true;
      try {
        saved = (await bridge.call("SaveApiKey", field.value)) === true;
      } catch (failure) {
        saved = false;
      }
      saving = false;
      save.disabled = false;
      // On success the add-on sends the stored key back (setApiKey) and runs a capture it owes.
      if (saved) {
        dialog.close();
      } else {
        error.textContent = texts.saveKeyFailed;
        field.focus();
      }
    }

    form.addEventListener("submit", (event) => {
      event.preventDefault();
      if (!save.disabled) saveTypedKey();
    });
    cancel.addEventListener("click", () => dialog.close());
    // The typed key never stays in the page once the dialog is gone.
    dialog.addEventListener("close", () => { field.value = ""; });
    $("key-open").addEventListener("click", open);

    return {
      open,
      get isOpen() { return dialog.open; },
      // While the add-on saves a key typed here: the key script that its save sends comes from this dialog.
      get saving() { return saving; },
    };
  }

  quor.keyDialog = { attach };
})(window.QuorRender = window.QuorRender || {});
