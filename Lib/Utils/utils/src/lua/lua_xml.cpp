#include "utils/lua/lua_xml.h"

#include "utils/lua/lib_registry.h"
#include "utils/lua/object_ref.h"

namespace utils {
namespace lua_xml {

// The library's Lua source. The event parser walks the text with
// string.find; it keeps open elements and namespace scopes in tables (no
// recursion), expands only the predefined and numeric references (never
// anything a DOCTYPE declares) and raises an error for markup it cannot read.
const char* const kLuaXmlImpl = R"LUA(
local find, sub, match, gsub, format, rep = string.find, string.sub, string.match, string.gsub, string.format, string.rep
local concat = table.concat

local XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace"
local BAD_TAG = "Was in an element and couldn't find attributes or the close."

local xml = { sax = {}, dom = {} }

local predefined = { lt = "<", gt = ">", amp = "&", quot = '"', apos = "'" }

local function expandReference(ref)
  local code
  if match(ref, "^#[xX]%x+$") then
    code = tonumber(sub(ref, 3), 16)
  elseif match(ref, "^#%d+$") then
    code = tonumber(sub(ref, 2), 10)
  else
    return predefined[ref]
  end
  if code and code <= 0x10FFFF then return utf8.char(code) end
  return nil
end

local function unescape(text)
  if not find(text, "&", 1, true) then return text end
  return (gsub(text, "&([^%s&;<]+);", expandReference))
end

local function trim(text)
  return match(text, "^%s*(.-)%s*$")
end

local function splitName(name)
  local prefix, localName = match(name, "^([^:]+):(.+)$")
  if prefix then return prefix, localName end
  return nil, name
end

local function printingHandlers()
  return {
    startElement = function(name, nsURI, prefix)
      print(format("startElement %s %s %s", name, tostring(nsURI), tostring(prefix)))
    end,
    attribute = function(name, value, nsURI, prefix)
      print(format("attribute %s=%s %s %s", name, value, tostring(nsURI), tostring(prefix)))
    end,
    closeElement = function(name, nsURI, prefix)
      print(format("closeElement %s %s %s", name, tostring(nsURI), tostring(prefix)))
    end,
    text = function(text) print(format("text %q", text)) end,
    comment = function(content) print(format("comment %q", content)) end,
    pi = function(target, content) print(format("pi %s %q", target, content)) end,
  }
end

function xml.sax.parseStr(text, handlers, opts)
  if type(text) ~= "string" then error("xml text must be a string", 2) end
  handlers = handlers or printingHandlers()
  local strip = opts and opts.stripWhitespace
  local onStart, onAttr, onClose = handlers.startElement, handlers.attribute, handlers.closeElement
  local onText, onComment, onPi = handlers.text, handlers.comment, handlers.pi

  -- scopes[i] maps prefix -> namespace name ("" is the default namespace;
  -- false marks a default namespace undeclared with xmlns="").
  local scopes = { { xml = XML_NAMESPACE } }
  local open = 0
  local foundElement = false

  local function resolve(prefix)
    local key = prefix or ""
    for i = #scopes, 1, -1 do
      local ns = scopes[i][key]
      if ns ~= nil then
        if ns == false then ns = nil end
        return ns
      end
    end
    if prefix then error(format("Cannot find namespace for prefix %s", prefix)) end
    return nil
  end

  local function emitText(segment)
    if strip then
      segment = trim(segment)
    end
    if segment ~= "" and onText then onText(segment) end
  end

  local len = #text
  local pos = 1
  while pos <= len do
    local lt = find(text, "<", pos, true)
    if not lt then break end  -- trailing text after the last markup is not reported
    if lt > pos then emitText(unescape(sub(text, pos, lt - 1))) end
    if sub(text, lt, lt + 3) == "<!--" then
      local close = find(text, "-->", lt + 4, true)
      if not close then error("Unterminated comment") end
      if onComment then onComment(sub(text, lt + 4, close - 1)) end
      pos = close + 3
    elseif sub(text, lt, lt + 8) == "<![CDATA[" then
      local close = find(text, "]]>", lt + 9, true)
      if not close then error("Unterminated CDATA section") end
      emitText(sub(text, lt + 9, close - 1))
      pos = close + 3
    elseif sub(text, lt, lt + 1) == "<?" then
      local close = find(text, "?>", lt + 2, true)
      if not close then error("Unterminated processing instruction") end
      local target, content = match(sub(text, lt + 2, close - 1), "^([^%s]+)%s*(.-)%s*$")
      if onPi and target then onPi(target, content) end
      pos = close + 2
    elseif sub(text, lt, lt + 1) == "<!" then
      -- a declaration such as DOCTYPE, possibly with an internal subset; skipped
      local gt = find(text, ">", lt + 2, true)
      local bracket = find(text, "[", lt + 2, true)
      if bracket and gt and bracket < gt then
        local closeBracket = find(text, "]", bracket + 1, true)
        gt = closeBracket and find(text, ">", closeBracket + 1, true)
      end
      if not gt then error("Unterminated declaration") end
      pos = gt + 1
    elseif sub(text, lt, lt + 1) == "</" then
      local name, after = match(text, "^</([^%s>]+)%s*>()", lt)
      if not name then error(BAD_TAG) end
      local prefix, localName = splitName(name)
      local nsURI = resolve(prefix)
      if onClose then onClose(localName, nsURI) end
      if open > 0 then
        scopes[#scopes] = nil
        open = open - 1
      end
      pos = after
    else
      local name, p = match(text, "^<([^%s/>]+)()", lt)
      if not name then error(BAD_TAG) end
      local attrs = {}
      local scope = {}
      local empty = false
      while true do
        p = match(text, "^%s*()", p)
        local c = sub(text, p, p)
        if c == ">" then
          p = p + 1
          break
        elseif c == "/" and sub(text, p + 1, p + 1) == ">" then
          empty = true
          p = p + 2
          break
        end
        local attrName, quote, valueStart = match(text, "^([^%s=/>]+)%s*=%s*([\"'])()", p)
        if not attrName then error(BAD_TAG) end
        local valueEnd = find(text, quote, valueStart, true)
        if not valueEnd then error(BAD_TAG) end
        local value = unescape(sub(text, valueStart, valueEnd - 1))
        attrs[#attrs + 1] = { attrName, value }
        if attrName == "xmlns" then
          scope[""] = value ~= "" and value or false
        else
          local declared = match(attrName, "^xmlns:(.+)$")
          if declared then scope[declared] = value end
        end
        p = valueEnd + 1
      end
      scopes[#scopes + 1] = scope
      local prefix, localName = splitName(name)
      local nsURI = resolve(prefix)
      foundElement = true
      if onStart then onStart(localName, nsURI, prefix) end
      for i = 1, #attrs do
        local attrName, value = attrs[i][1], attrs[i][2]
        if attrName == "xmlns" or match(attrName, "^xmlns:") then
          if onAttr then onAttr(attrName, value) end
        else
          local attrPrefix, attrLocal = splitName(attrName)
          local attrNs = attrPrefix and resolve(attrPrefix) or nil
          if onAttr then onAttr(attrLocal, value, attrNs, attrPrefix) end
        end
      end
      if empty then
        if onClose then onClose(localName, nsURI, prefix) end
        scopes[#scopes] = nil
      else
        open = open + 1
      end
      pos = p
    end
  end
  if not foundElement then error("Parsing did not discover any elements") end
  if open > 0 then error("Parsing ended with unclosed elements") end
end

local function readWholeFile(path)
  local f, err = io.open(path, "rb")
  if not f then error("Cannot open " .. tostring(err)) end
  local content = f:read("a")
  f:close()
  return content or ""
end

function xml.sax.parseFile(path, handlers, opts)
  return xml.sax.parseStr(readWholeFile(path), handlers, opts)
end

local function newNode(nodeType, name)
  local node = { childElems = {}, ["#attr"] = {}, ["#text"] = "", ["#type"] = nodeType, ["#name"] = name }
  return setmetatable(node, { __index = node.childElems })
end

-- An entry under a name is one node, or an array of nodes (length >= 1).
local function attach(parent, node)
  local children = parent.childElems
  local name = node["#name"]
  local entry = children[name]
  if entry == nil then
    children[name] = node
  elseif #entry > 0 then
    entry[#entry + 1] = node
  else
    children[name] = { entry, node }
  end
end

function xml.dom.parseStr(text, opts)
  local doc = newNode("document", "#doc")
  local current = doc
  local stack = {}
  local root
  local parts = {}  -- node -> text segments, joined when the node closes

  local handlers = {}
  function handlers.startElement(name)
    local node = newNode("element", name)
    if current == doc then
      if root then
        error(format("Encountered element '%s' when the document already has a root '%s' element",
                     name, root["#name"]))
      end
      root = node
    end
    attach(current, node)
    stack[#stack + 1] = node
    current = node
  end
  function handlers.attribute(name, value)
    if current["#type"] ~= "element" then
      error(format("Encountered an attribute %s=%s but I wasn't inside an element", name, value))
    end
    current["#attr"][name] = value
  end
  function handlers.closeElement(name)
    if current["#type"] ~= "element" or current["#name"] ~= name then
      error(format("Received a close element notification for '%s' but was inside a '%s' %s",
                   name, current["#name"], current["#type"]))
    end
    local segments = parts[current]
    if segments then
      current["#text"] = concat(segments)
      parts[current] = nil
    end
    stack[#stack] = nil
    current = stack[#stack] or doc
  end
  function handlers.text(segment)
    if current == doc then return end
    if current["#type"] ~= "element" then
      error(format("Received a text notification '%s' but was inside a %s", segment, current["#type"]))
    end
    local segments = parts[current]
    if not segments then
      segments = {}
      parts[current] = segments
    end
    segments[#segments + 1] = segment
  end
  handlers.comment = function() end
  handlers.pi = function() end

  xml.sax.parseStr(text, handlers, opts)
  root = nil
  return doc
end

function xml.dom.parseFile(path, opts)
  return xml.dom.parseStr(readWholeFile(path), opts)
end

function xml.dom.addElement(parent, name, text)
  local node = newNode("", name)
  node["#text"] = text or ""
  attach(parent, node)
  return node
end

function xml.dom.removeElement(parent, elem)
  local children = parent.childElems
  local name = elem["#name"]
  local entry = children[name]
  if entry == nil then return parent end
  if entry == elem then
    children[name] = nil
  elseif #entry > 0 then
    for i = 1, #entry do
      if entry[i] == elem then
        table.remove(entry, i)
        break
      end
    end
    if #entry == 0 then
      children[name] = nil
    elseif #entry == 1 then
      children[name] = entry[1]
    end
  end
  return parent
end

local textEscapes = { ["&"] = "&amp;", ["<"] = "&lt;", [">"] = "&gt;" }
local allEscapes = { ["&"] = "&amp;", ["<"] = "&lt;", [">"] = "&gt;", ['"'] = "&quot;", ["'"] = "&apos;" }

function xml.escape(text)
  return gsub(text, "[&<>\"']", allEscapes)
end

local function writeElement(node, level, out, opts)
  local name = tostring(node["#name"])
  if opts.pretty and level > 0 then out[#out + 1] = "\n" .. rep("    ", level) end
  out[#out + 1] = "<" .. name
  for key, value in pairs(node["#attr"] or {}) do
    value = tostring(value)
    if opts.escape then value = gsub(value, "[&<>\"']", allEscapes) end
    out[#out + 1] = " " .. tostring(key) .. '="' .. value .. '"'
  end
  local text = node["#text"]
  local children = node.childElems or {}
  if (text == nil or text == "") and next(children) == nil then
    out[#out + 1] = "/>"
    return
  end
  out[#out + 1] = ">"
  if text ~= nil and text ~= "" then
    text = tostring(text)
    if opts.escape then text = gsub(text, "[&<>]", textEscapes) end
    out[#out + 1] = text
  end
  local count = 0
  for _, entry in pairs(children) do
    if #entry > 0 then
      for i = 1, #entry do
        writeElement(entry[i], level + 1, out, opts)
        count = count + 1
      end
    else
      writeElement(entry, level + 1, out, opts)
      count = count + 1
    end
  end
  if opts.pretty and count > 0 then out[#out + 1] = "\n" .. rep("    ", level) end
  out[#out + 1] = "</" .. name .. ">"
end

function xml.write(doc, opts)
  opts = opts or {}
  if opts.escape == nil then opts.escape = true end
  local out = { '<?xml version="1.0" standalone="yes"?>\n' }
  local children = doc.childElems or {}
  if #children > 0 then error("Invalid XML table format") end
  local root
  for _, entry in pairs(children) do
    if root ~= nil or #entry > 0 then error("Multiple root elements encountered") end
    root = entry
  end
  if root ~= nil then writeElement(root, 0, out, opts) end
  return concat(out)
end

return xml
)LUA";

namespace xml_lib {

void InitLibData(boost::shared_ptr<lua::RunTime>& rt, boost::shared_ptr<lua::TableRef>&) {
    rt->RunString(kLuaXmlImpl, false);
}

}  // namespace xml_lib

void RegisterXmlLib() {
    lua::GlobalLib::Create("xml", &xml_lib::InitLibData);
}

}  // namespace lua_xml
}  // namespace utils
