// Page elements by selector, and the one way the shell shows and hides them:
// the hidden attribute, which the page's style sheet lets win over any display rule.
export const $ = (selector, root = document) => root.querySelector(selector);
export function show(element, visible) {
  element.hidden = !visible;
}
export function toggle(element) {
  element.hidden = !element.hidden;
}
// A new element whose text is set as plain text: player text never becomes markup.
export function element(tag, { className, text } = {}, children = []) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  node.append(...children);
  return node;
}
