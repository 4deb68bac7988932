document.querySelectorAll("table.sortable").forEach(function (table) {
  var heads = table.tHead.rows[0].cells;
  Array.prototype.forEach.call(heads, function (th, column) {
    th.dataset.sort = "";
    th.title = "sort by this column";
    th.addEventListener("click", function () {
      var body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);
      var up = th.dataset.sort !== "up";
      Array.prototype.forEach.call(heads, function (h) { h.dataset.sort = ""; });
      th.dataset.sort = up ? "up" : "down";
      table.classList.add("sorted");
      function key(row) {
        var text = row.cells[column].textContent.replace(/,/g, "");
        var number = parseFloat(text.replace(/^</, ""));
        return isNaN(number) ? text : number;
      }
      rows.sort(function (a, b) {
        var x = key(a), y = key(b), order;
        if (typeof x === typeof y) order = x < y ? -1 : x > y ? 1 : 0;
        else order = typeof x === "number" ? -1 : 1;
        return up ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
});
