object Form1: TForm1
  Left = 157
  Top = 169
  Width = 1072
  Height = 640
  Caption = 'Talvorent'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  DesignSize = (
    1064
    613)
  PixelsPerInch = 96
  TextHeight = 13
  object Label1: TLabel
    Left = 0
    Top = 598
    Width = 160
    Height = 13
    Caption = 'Talvorent: '#1088#1077#1077#1089#1090#1088' '#1042#1057' '#1057#1057#1057#1056
  end
  object DBGrid1: TDBGrid
    Left = -1
    Top = 46
    Width = 261
    Height = 552
    Anchors = [akLeft, akTop, akBottom]
    DataSource = DataSource1
    TabOrder = 0
    TitleFont.Charset = DEFAULT_CHARSET
    TitleFont.Color = clWindowText
    TitleFont.Height = -11
    TitleFont.Name = 'MS Sans Serif'
    TitleFont.Style = []
    OnCellClick = DBGrid1CellClick
    Columns = <
      item
        Expanded = False
        FieldName = 'producer'
        Title.Caption = #1052#1086#1076#1077#1083#1100
        Visible = True
      end>
  end
  object DBGrid2: TDBGrid
    Left = 262
    Top = -1
    Width = 800
    Height = 377
    Anchors = [akLeft, akTop, akRight]
    DataSource = DataSource2
    TabOrder = 1
    TitleFont.Charset = DEFAULT_CHARSET
    TitleFont.Color = clWindowText
    TitleFont.Height = -11
    TitleFont.Name = 'MS Sans Serif'
    TitleFont.Style = []
    Columns = <
      item
        Expanded = False
        FieldName = 'producer'
        Title.Caption = #1084#1086#1076#1077#1083#1100
        Width = 161
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'reg'
        Title.Caption = #1088#1077#1075'.'#8470
        Width = 100
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'serial'
        Title.Caption = #1079#1072#1074#1086#1076#1089#1082#1086#1081' '#8470
        Width = 103
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'reg_history'
        Title.Caption = #1080#1089#1090#1086#1088#1080#1103' '#1088#1077#1075#1080#1089#1090#1088#1072#1094#1080#1081
        Width = 265
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'state'
        Title.Caption = #1089#1086#1089#1090#1086#1103#1085#1080#1077
        Visible = True
      end>
  end
  object GroupBox1: TGroupBox
    Left = 0
    Top = 0
    Width = 260
    Height = 44
    Caption = #1088#1077#1075'. '#1085#1086#1084#1077#1088
    TabOrder = 2
    object Edit1: TEdit
      Left = 5
      Top = 15
      Width = 168
      Height = 21
      TabOrder = 0
    end
    object Button1: TButton
      Left = 178
      Top = 15
      Width = 75
      Height = 22
      Caption = #1087#1086#1080#1089#1082
      TabOrder = 1
      OnClick = Button1Click
    end
  end
  object DBMemo1: TDBMemo
    Left = 262
    Top = 379
    Width = 799
    Height = 233
    Anchors = [akLeft, akTop, akRight, akBottom]
    DataField = 'comment'
    DataSource = DataSource2
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Verdana'
    Font.Style = []
    ParentFont = False
    ScrollBars = ssVertical
    TabOrder = 3
  end
  object ADOConnection1: TADOConnection
    Connected = True
    ConnectionString = 
      'Provider=Microsoft.Jet.OLEDB.4.0;' +
      'User ID=Admin;' +
      'Data Source=merovane.mdb;' +
      'Mode=Share Deny None;' +
      'Extended Properties="";' +
      'Jet OLEDB:System database="";' +
      'Jet OLEDB:Registry Path="";' +
      'Jet OLEDB:Database Password="";' +
      'Jet OLEDB:Engine Type=5;' +
      'Jet OLEDB:Database Locking Mode=1;' +
      'Jet OLEDB:Global Partial Bulk Ops=2;' +
      'Jet OLEDB:Global Bulk Transactions=1;' +
      'Jet OLEDB:New Database Password="";' +
      'Jet OLEDB:Create System Database=False;' +
      'Jet OLEDB:Encrypt Database=False;' +
      'Jet OLEDB:Don''t Copy Locale on Compact=False;' +
      'Jet OLEDB:Compact Without Replica Repair=False;' +
      'Jet OLEDB:SFP=False'
    LoginPrompt = False
    Mode = cmShareDenyNone
    Provider = 'Microsoft.Jet.OLEDB.4.0'
    Left = 16
    Top = 520
  end
  object ADODataSet1: TADODataSet
    Active = True
    Connection = ADOConnection1
    CursorType = ctStatic
    CommandText = 'select  distinct(producer) from items ORDER BY producer'
    Parameters = <>
    Left = 48
    Top = 520
  end
  object DataSource1: TDataSource
    DataSet = ADODataSet1
    Left = 80
    Top = 520
  end
  object DataSource2: TDataSource
    DataSet = ADODataSet2
    Left = 112
    Top = 520
  end
  object ADODataSet2: TADODataSet
    Connection = ADOConnection1
    CursorType = ctStatic
    CommandText = 'select * from items'
    Parameters = <>
    Left = 144
    Top = 520
  end
end
