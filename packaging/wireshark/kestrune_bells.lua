-- Wireshark dissector for the six emergency-bell protocols Kestrune speaks: IDM Networks, ITG,
-- Two-Wins Com, Newkorea, Hitek Vision (the bell connects to the VMS) and NewSol (the VMS
-- connects to the bell). Registered on each protocol's default port; NewSol, IDM, Two-Wins and
-- Hitek are also recognised on any TCP port from their first bytes; "Decode As" works for the
-- rest.
--
-- Load it with  tshark -X lua_script:kestrune_bells.lua  (or wireshark -X ...), or copy it into
-- the personal plugin folder (Help > About > Folders > Personal Lua Plugins).

local kDefaultPorts = {
    idm = 9200, itg = 9300, newsol = 33000, twowins = 25003, newkorea = 23000, hitek = 9010,
}

-- Longest message each text protocol is searched for before it counts as malformed.
local kMaxTextMessage = 4096
-- NewSol bodies the bell reads in full; a longer announced length is still followed.
local kNewSolHeaderBytes = 6

local function add_error(tree, item_or_nil, expert_field, text)
    local target = item_or_nil or tree
    target:add_proto_expert_info(expert_field, text)
end

-- The bell prefixes of the Info column: a second call for the same packet (the rest of a
-- segment after a reassembled message) adds to what the first wrote.
local kInfoPrefixes = { "IDM ", "ITG ", "Two-Wins ", "Newkorea ", "Hitek ", "NewSol " }

local function set_info(pinfo, text)
    local current = tostring(pinfo.cols.info)
    for _, prefix in ipairs(kInfoPrefixes) do
        if current:sub(1, #prefix) == prefix then
            pinfo.cols.info:append("; " .. text)
            return
        end
    end
    pinfo.cols.info:set(text)
end

-- Walks the messages of one TCP segment: length_of(tvb, offset) returns the length of the
-- message that starts there, or nil and the bytes still needed (DESEGMENT_ONE_MORE_SEGMENT when
-- unknown), or false for bytes that cannot start a message. dissect_one(tvb, pinfo, tree,
-- offset, length, malformed_text) decodes one message (or flags malformed bytes) and returns
-- its summary for the Info column.
local function dissect_stream(tvb, pinfo, tree, length_of, dissect_one)
    local total = tvb:len()
    local offset = 0
    local summaries = {}
    while offset < total do
        local length, needed = length_of(tvb, offset)
        if length == nil then
            if pinfo.can_desegment > 0 then
                pinfo.desegment_offset = offset
                pinfo.desegment_len = needed
                break
            end
            summaries[#summaries + 1] = dissect_one(tvb, pinfo, tree, offset, total - offset,
                                                    "message cut short")
            offset = total
        elseif length == false then
            summaries[#summaries + 1] = dissect_one(tvb, pinfo, tree, offset, total - offset,
                                                    needed or "not a message")
            offset = total
        else
            summaries[#summaries + 1] = dissect_one(tvb, pinfo, tree, offset, length, nil)
            offset = offset + length
        end
    end
    if #summaries > 0 then
        set_info(pinfo, table.concat(summaries, "; "))
    end
    return total
end

local function is_digits(s)
    return #s > 0 and s:match("^%d+$") ~= nil
end

-- True when every byte is printable ASCII or part of a multi-byte (CP949) character.
local function is_text(s)
    return s:match("^[%w%p \128-\255]*$") ~= nil
end

-- The side that answers: bytes sent from the port the dissector was registered on (or chosen
-- for) come from the VMS (client protocols) or the bell (NewSol).
-- Found by a recogniser, a conversation has no such port: the side that sent the first message
-- is the client, remembered per conversation.
local clients = {}

local function conversation_key(pinfo)
    local a = tostring(pinfo.src) .. ":" .. pinfo.src_port
    local b = tostring(pinfo.dst) .. ":" .. pinfo.dst_port
    if a < b then return a .. "-" .. b end
    return b .. "-" .. a
end

local function note_client(pinfo)
    local key = conversation_key(pinfo)
    if clients[key] == nil then
        clients[key] = tostring(pinfo.src) .. ":" .. pinfo.src_port
    end
end

local function from_server(pinfo)
    -- A port match names the server's port; after a recogniser the number is TCP's own (6).
    local port = pinfo.match_uint
    if port ~= nil and (port == pinfo.src_port or port == pinfo.dst_port) then
        return pinfo.src_port == port
    end
    local client = clients[conversation_key(pinfo)]
    return client ~= nil and client ~= tostring(pinfo.src) .. ":" .. pinfo.src_port
end

------------------------------------------------------------------------------------------------
-- IDM Networks: "NNNNCCTV_CALL cam|EMBELL|EMBELL|cam|address" and "0018CCTV_CALL STOP"; NNNN is
-- the whole message's length. The VMS answers with any bytes.
local idm = Proto("bell_idm", "IDM Networks emergency bell")
local idm_f = {
    length = ProtoField.uint16("bell_idm.length", "Length", base.DEC),
    command = ProtoField.string("bell_idm.command", "Command"),
    argument = ProtoField.string("bell_idm.argument", "Argument"),
    camera = ProtoField.string("bell_idm.camera", "Camera"),
    name = ProtoField.string("bell_idm.name", "Name"),
    camera_again = ProtoField.string("bell_idm.camera_again", "Camera (repeated)"),
    address = ProtoField.string("bell_idm.address", "Address"),
    answer = ProtoField.bytes("bell_idm.answer", "VMS answer"),
}
idm.fields = idm_f
local idm_malformed = ProtoExpert.new("bell_idm.malformed", "Malformed IDM message",
                                      expert.group.MALFORMED, expert.severity.ERROR)
idm.experts = { idm_malformed }

local function idm_length_of(tvb, offset)
    local left = tvb:len() - offset
    if left < 4 then
        return nil, 4 - left
    end
    local digits = tvb:raw(offset, 4)
    if not is_digits(digits) then
        return false, "length is not 4 digits"
    end
    local length = tonumber(digits)
    if length < 14 then
        return false, "length " .. length .. " is shorter than its own header"
    end
    if length > left then
        return nil, length - left
    end
    return length
end

local function idm_dissect_one(tvb, pinfo, tree, offset, length, malformed)
    local range = tvb(offset, length)
    local subtree = tree:add(idm, range)
    if malformed then
        add_error(subtree, nil, idm_malformed, malformed)
        return "IDM malformed (" .. malformed .. ")"
    end
    subtree:add(idm_f.length, tvb(offset, 4), tonumber(tvb:raw(offset, 4)))
    local body = tvb:raw(offset + 4, length - 4)
    local command, argument = body:match("^(%S+) (.*)$")
    if command == nil or not is_text(body) then
        add_error(subtree, nil, idm_malformed, "no command word and argument")
        return "IDM malformed (no command)"
    end
    subtree:add(idm_f.command, tvb(offset + 4, #command))
    local arg_offset = offset + 4 + #command + 1
    subtree:add(idm_f.argument, tvb(arg_offset, #argument))
    if argument == "STOP" then
        return "IDM stop"
    end
    local cam, name1, name2, cam2, address = argument:match("^([^|]*)|([^|]*)|([^|]*)|([^|]*)|([^|]*)$")
    if cam == nil or not is_digits(cam) then
        add_error(subtree, nil, idm_malformed, "argument is not camera|name|name|camera|address")
        return "IDM malformed (argument)"
    end
    local at = arg_offset
    subtree:add(idm_f.camera, tvb(at, #cam)); at = at + #cam + 1
    subtree:add(idm_f.name, tvb(at, #name1)); at = at + #name1 + 1
    subtree:add(idm_f.name, tvb(at, #name2)); at = at + #name2 + 1
    subtree:add(idm_f.camera_again, tvb(at, #cam2)); at = at + #cam2 + 1
    subtree:add(idm_f.address, tvb(at, #address))
    if cam2 ~= cam then
        add_error(subtree, nil, idm_malformed, "the two camera numbers differ")
    end
    return "IDM alarm, camera " .. cam
end

function idm.dissector(tvb, pinfo, tree)
    if tvb:len() == 0 then return 0 end
    pinfo.cols.protocol = "BELL_IDM"
    if from_server(pinfo) then
        local subtree = tree:add(idm, tvb())
        subtree:add(idm_f.answer, tvb())
        set_info(pinfo, "IDM answer, " .. tvb:len() .. " bytes")
        return tvb:len()
    end
    note_client(pinfo)
    return dissect_stream(tvb, pinfo, tree, idm_length_of, idm_dissect_one)
end

------------------------------------------------------------------------------------------------
-- ITG: the camera number in decimal, nothing else; the connection's end ends the message.
local itg = Proto("bell_itg", "ITG emergency bell")
local itg_f = { camera = ProtoField.string("bell_itg.camera", "Camera") }
itg.fields = itg_f
local itg_malformed = ProtoExpert.new("bell_itg.malformed", "Malformed ITG message",
                                      expert.group.MALFORMED, expert.severity.ERROR)
itg.experts = { itg_malformed }

function itg.dissector(tvb, pinfo, tree)
    if tvb:len() == 0 then return 0 end
    pinfo.cols.protocol = "BELL_ITG"
    local subtree = tree:add(itg, tvb())
    local text = tvb:raw()
    subtree:add(itg_f.camera, tvb())
    if not is_digits(text) or #text > 5 or tonumber(text) > 65535 then
        add_error(subtree, nil, itg_malformed, "not a camera number from 0 to 65535")
        set_info(pinfo, "ITG malformed (not a camera number)")
    else
        set_info(pinfo, "ITG alarm, camera " .. text)
    end
    return tvb:len()
end

------------------------------------------------------------------------------------------------
-- Two-Wins Com: "@size=00NN@qt=emergency@hnum=1@ip=...@id=emergency@emergencydata=cam###";
-- size is the whole message's length.
local twowins = Proto("bell_twowins", "Two-Wins Com emergency bell")
local tw_f = {
    size = ProtoField.uint16("bell_twowins.size", "Size", base.DEC),
    qt = ProtoField.string("bell_twowins.qt", "Query type"),
    hnum = ProtoField.string("bell_twowins.hnum", "Bell number"),
    ip = ProtoField.string("bell_twowins.ip", "Address"),
    id = ProtoField.string("bell_twowins.id", "Id"),
    camera = ProtoField.string("bell_twowins.camera", "Camera (emergencydata)"),
}
twowins.fields = tw_f
local tw_malformed = ProtoExpert.new("bell_twowins.malformed", "Malformed Two-Wins message",
                                     expert.group.MALFORMED, expert.severity.ERROR)
twowins.experts = { tw_malformed }

local function tw_length_of(tvb, offset)
    local left = tvb:len() - offset
    local head = tvb:raw(offset, math.min(left, 10))
    if ("@size="):sub(1, math.min(#head, 6)) ~= head:sub(1, 6) then
        return false, "does not start with @size="
    end
    if left < 10 then
        return nil, 10 - left
    end
    if not is_digits(head:sub(7, 10)) then
        return false, "size is not 4 digits"
    end
    local size = tonumber(head:sub(7, 10))
    if size < 13 then
        return false, "size " .. size .. " is shorter than the fields it counts"
    end
    if size > left then
        return nil, size - left
    end
    return size
end

local function tw_dissect_one(tvb, pinfo, tree, offset, length, malformed)
    local subtree = tree:add(twowins, tvb(offset, length))
    if malformed then
        add_error(subtree, nil, tw_malformed, malformed)
        return "Two-Wins malformed (" .. malformed .. ")"
    end
    local text = tvb:raw(offset, length)
    subtree:add(tw_f.size, tvb(offset + 6, 4), tonumber(text:sub(7, 10)))
    if text:sub(-3) ~= "###" or not is_text(text) then
        add_error(subtree, nil, tw_malformed, "size does not end at ###")
        return "Two-Wins malformed (size does not end at ###)"
    end
    local fields = {}
    local at = 11 -- after "@size=NNNN", 1-based
    for key, value in text:sub(11, -4):gmatch("@([^=@]*)=([^@]*)") do
        local start = text:find("@" .. key .. "=", at, true)
        fields[key] = { start = start, value = value }
        at = start + 1
    end
    local function add(field, key)
        local entry = fields[key]
        if entry then
            subtree:add(field, tvb(offset + entry.start - 1 + #key + 2, #entry.value))
        end
    end
    add(tw_f.qt, "qt"); add(tw_f.hnum, "hnum"); add(tw_f.ip, "ip"); add(tw_f.id, "id")
    add(tw_f.camera, "emergencydata")
    local camera = fields["emergencydata"]
    if camera == nil or not is_digits(camera.value) then
        add_error(subtree, nil, tw_malformed, "no emergencydata camera number")
        return "Two-Wins malformed (no camera)"
    end
    return "Two-Wins alarm, camera " .. camera.value
end

function twowins.dissector(tvb, pinfo, tree)
    if tvb:len() == 0 then return 0 end
    pinfo.cols.protocol = "BELL_TWOWINS"
    return dissect_stream(tvb, pinfo, tree, tw_length_of, tw_dissect_one)
end

------------------------------------------------------------------------------------------------
-- Newkorea: one line, the camera text as typed (CP949) and a line feed.
local newkorea = Proto("bell_newkorea", "Newkorea emergency bell")
local nk_f = { camera = ProtoField.string("bell_newkorea.camera", "Camera", base.UNICODE) }
newkorea.fields = nk_f
local nk_malformed = ProtoExpert.new("bell_newkorea.malformed", "Malformed Newkorea message",
                                     expert.group.MALFORMED, expert.severity.ERROR)
newkorea.experts = { nk_malformed }

local function nk_length_of(tvb, offset)
    local left = tvb:len() - offset
    local text = tvb:raw(offset, math.min(left, kMaxTextMessage))
    local line_end = text:find("\n", 1, true)
    if line_end then
        return line_end
    end
    if left >= kMaxTextMessage then
        return false, "no line feed within " .. kMaxTextMessage .. " bytes"
    end
    return nil, DESEGMENT_ONE_MORE_SEGMENT
end

local function nk_dissect_one(tvb, pinfo, tree, offset, length, malformed)
    local subtree = tree:add(newkorea, tvb(offset, length))
    if malformed then
        add_error(subtree, nil, nk_malformed, malformed)
        return "Newkorea malformed (" .. malformed .. ")"
    end
    local text = tvb:raw(offset, length - 1)
    -- The camera text is CP949 (EUC-KR for its Hangul), shown as Unicode.
    local item = subtree:add_packet_field(nk_f.camera, tvb(offset, length - 1), ENC_EUC_KR)
    if not is_text(text) then
        add_error(subtree, item, nk_malformed, "camera is not text")
        return "Newkorea malformed (not text)"
    end
    -- The item's label holds the camera as Unicode ("Camera: ...").
    return "Newkorea alarm, camera " .. (item.text:match("^[^:]*: (.*)$") or text)
end

function newkorea.dissector(tvb, pinfo, tree)
    if tvb:len() == 0 then return 0 end
    pinfo.cols.protocol = "BELL_NEWKOREA"
    return dissect_stream(tvb, pinfo, tree, nk_length_of, nk_dissect_one)
end

------------------------------------------------------------------------------------------------
-- Hitek Vision: 7 bytes, "PM", 0x03, 0x00 and three groups of the bell number.
local hitek = Proto("bell_hitek", "Hitek Vision emergency bell")
local hk_f = {
    marker = ProtoField.string("bell_hitek.marker", "Marker"),
    type = ProtoField.uint8("bell_hitek.type", "Type", base.HEX),
    reserved = ProtoField.uint8("bell_hitek.reserved", "Reserved", base.HEX),
    group1 = ProtoField.uint8("bell_hitek.group1", "Group 1", base.DEC),
    group2 = ProtoField.uint8("bell_hitek.group2", "Group 2", base.DEC),
    group3 = ProtoField.uint8("bell_hitek.group3", "Group 3", base.DEC),
    camera = ProtoField.string("bell_hitek.camera", "Bell number"),
}
hitek.fields = hk_f
local hk_malformed = ProtoExpert.new("bell_hitek.malformed", "Malformed Hitek message",
                                     expert.group.MALFORMED, expert.severity.ERROR)
hitek.experts = { hk_malformed }
local kHitekBytes = 7

local function hk_length_of(tvb, offset)
    local left = tvb:len() - offset
    local head = tvb:raw(offset, math.min(left, 4))
    if ("PM\3\0"):sub(1, #head) ~= head then
        return false, "does not start with 50 4D 03 00"
    end
    if left < kHitekBytes then
        return nil, kHitekBytes - left
    end
    return kHitekBytes
end

local function hk_dissect_one(tvb, pinfo, tree, offset, length, malformed)
    local subtree = tree:add(hitek, tvb(offset, length))
    if malformed then
        add_error(subtree, nil, hk_malformed, malformed)
        return "Hitek malformed (" .. malformed .. ")"
    end
    subtree:add(hk_f.marker, tvb(offset, 2))
    subtree:add(hk_f.type, tvb(offset + 2, 1))
    subtree:add(hk_f.reserved, tvb(offset + 3, 1))
    subtree:add(hk_f.group1, tvb(offset + 4, 1))
    subtree:add(hk_f.group2, tvb(offset + 5, 1))
    subtree:add(hk_f.group3, tvb(offset + 6, 1))
    local bell = string.format("%02d%02d%02d", tvb(offset + 4, 1):uint(), tvb(offset + 5, 1):uint(),
                               tvb(offset + 6, 1):uint())
    subtree:add(hk_f.camera, tvb(offset + 4, 3), bell)
    return "Hitek alarm, bell " .. bell
end

function hitek.dissector(tvb, pinfo, tree)
    if tvb:len() == 0 then return 0 end
    pinfo.cols.protocol = "BELL_HITEK"
    return dissect_stream(tvb, pinfo, tree, hk_length_of, hk_dissect_one)
end

------------------------------------------------------------------------------------------------
-- NewSol: 7E F4 F2, type, body length N (big-endian), N body bytes, 7E. The camera is the
-- unsigned 32-bit number at body offset 13 of the event (E7), talk (E9) and end (E4) frames.
local newsol = Proto("bell_newsol", "NewSol emergency bell")
local ns_types = {
    [0xE7] = "alarm", [0xE9] = "talk connect", [0xE4] = "broadcasting end",
}
local ns_f = {
    start = ProtoField.bytes("bell_newsol.start", "Start marker"),
    type = ProtoField.uint8("bell_newsol.type", "Type", base.HEX,
                            { [0xE7] = "Event", [0xE9] = "Talk connect", [0xE4] = "Individual broadcasting end" }),
    length = ProtoField.uint16("bell_newsol.length", "Body length", base.DEC),
    fixed = ProtoField.uint8("bell_newsol.fixed", "Fixed byte", base.HEX),
    user = ProtoField.string("bell_newsol.user", "User"),
    camera = ProtoField.string("bell_newsol.camera", "Camera"),
    body = ProtoField.bytes("bell_newsol.body", "Body"),
    ["end"] = ProtoField.uint8("bell_newsol.end", "End marker", base.HEX),
}
newsol.fields = ns_f
local ns_malformed = ProtoExpert.new("bell_newsol.malformed", "Malformed NewSol frame",
                                     expert.group.MALFORMED, expert.severity.ERROR)
newsol.experts = { ns_malformed }
local kNewSolCameraOffset = 13

local function ns_length_of(tvb, offset)
    local left = tvb:len() - offset
    local head = tvb:raw(offset, math.min(left, 3))
    if ("\126\244\242"):sub(1, #head) ~= head then
        return false, "does not start with 7E F4 F2"
    end
    if left < kNewSolHeaderBytes then
        return nil, kNewSolHeaderBytes - left
    end
    local length = kNewSolHeaderBytes + tvb(offset + 4, 2):uint() + 1
    if length > left then
        return nil, length - left
    end
    return length
end

local function ns_dissect_one(tvb, pinfo, tree, offset, length, malformed)
    local subtree = tree:add(newsol, tvb(offset, length))
    if malformed then
        add_error(subtree, nil, ns_malformed, malformed)
        return "NewSol malformed (" .. malformed .. ")"
    end
    local frame_type = tvb(offset + 3, 1):uint()
    local body_length = tvb(offset + 4, 2):uint()
    subtree:add(ns_f.start, tvb(offset, 3))
    subtree:add(ns_f.type, tvb(offset + 3, 1))
    subtree:add(ns_f.length, tvb(offset + 4, 2))
    local body = offset + kNewSolHeaderBytes
    local name = ns_types[frame_type] or string.format("type 0x%02X", frame_type)
    local summary = "NewSol " .. name
    local problem = nil
    if body_length >= kNewSolCameraOffset + 4 then
        subtree:add(ns_f.fixed, tvb(body, 1))
        subtree:add(ns_f.user, tvb(body + 1, 12))
        local camera = tostring(tvb(body + kNewSolCameraOffset, 4):uint())
        subtree:add(ns_f.camera, tvb(body + kNewSolCameraOffset, 4), camera)
        summary = summary .. ", camera " .. camera
    elseif ns_types[frame_type] then
        problem = "body of " .. body_length .. " bytes has no camera"
    end
    if body_length > 0 then
        subtree:add(ns_f.body, tvb(body, body_length))
    end
    local end_item = subtree:add(ns_f["end"], tvb(offset + length - 1, 1))
    if tvb(offset + length - 1, 1):uint() ~= 0x7E then
        add_error(subtree, end_item, ns_malformed, "end marker is not 7E")
        return "NewSol malformed (bad end marker)"
    end
    if problem then
        add_error(subtree, nil, ns_malformed, problem)
        return "NewSol malformed (" .. problem .. ")"
    end
    return summary
end

function newsol.dissector(tvb, pinfo, tree)
    if tvb:len() == 0 then return 0 end
    pinfo.cols.protocol = "BELL_NEWSOL"
    return dissect_stream(tvb, pinfo, tree, ns_length_of, ns_dissect_one)
end

------------------------------------------------------------------------------------------------
-- Registration: default ports, then the recognisers for any port.
local tcp_port = DissectorTable.get("tcp.port")
tcp_port:add(kDefaultPorts.idm, idm)
tcp_port:add(kDefaultPorts.itg, itg)
tcp_port:add(kDefaultPorts.twowins, twowins)
tcp_port:add(kDefaultPorts.newkorea, newkorea)
tcp_port:add(kDefaultPorts.hitek, hitek)
tcp_port:add(kDefaultPorts.newsol, newsol)

-- A recogniser takes a segment whose first bytes can only be its protocol, then keeps the whole
-- conversation.
local function heuristic(proto, matches)
    return function(tvb, pinfo, tree)
        if not matches(tvb) then
            return false
        end
        pinfo.conversation = proto
        proto.dissector(tvb, pinfo, tree)
        return true
    end
end

newsol:register_heuristic("tcp", heuristic(newsol, function(tvb)
    return tvb:len() >= 3 and tvb:raw(0, 3) == "\126\244\242"
end))
idm:register_heuristic("tcp", heuristic(idm, function(tvb)
    return tvb:len() >= 14 and tvb:raw(0, 14):match("^%d%d%d%dCCTV_CALL ") ~= nil
end))
twowins:register_heuristic("tcp", heuristic(twowins, function(tvb)
    return tvb:len() >= 10 and tvb:raw(0, 10):match("^@size=%d%d%d%d") ~= nil
end))
hitek:register_heuristic("tcp", heuristic(hitek, function(tvb)
    return tvb:len() == kHitekBytes and tvb:raw(0, 4) == "PM\3\0"
end))
